#include "app/qt_messages.h"

#include <QString>
#include <QtGlobal>

namespace ostvale::app {
namespace {

QtMessageHandler qtHandler = nullptr;

// A desktop login sets XDG_RUNTIME_DIR; a headless run (a service, a
// container, a remote shell) has none, and Qt's platform set-up, which looks
// into that directory, then warns on every start. Qt falls back to a
// directory of its own, which serves: the program keeps nothing there.
bool isSessionNoise(QtMsgType type, const QString& message) {
  return type == QtWarningMsg &&
         message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void filterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (isSessionNoise(type, message)) return;
  qtHandler(type, context, message);
}

}  // namespace

void keepSessionNoiseOffStandardError() { qtHandler = qInstallMessageHandler(filterQtMessage); }

}  // namespace ostvale::app
