#include "app/upload_state.h"

#include <QByteArray>
#include <QUrl>

namespace ostvale::app {

std::string stripControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string runPageAddress(std::string_view runPageBase, std::string_view runId) {
  // Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
  const QByteArray segment = QByteArray(runId.data(), qsizetype(runId.size())).toPercentEncoding();
  return std::string(runPageBase) + "/runs/" + segment.toStdString();
}

bool isOpenableRunPage(std::string_view address, std::string_view runPageBase) {
  const QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())), QUrl::StrictMode);
  const QUrl base(QString::fromUtf8(runPageBase.data(), qsizetype(runPageBase.size())),
                  QUrl::StrictMode);
  if (!url.isValid() || !base.isValid() || base.host().isEmpty()) return false;
  return url.scheme() == QLatin1String("https") && url.host() == base.host();
}

}  // namespace ostvale::app
