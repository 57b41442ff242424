#include "app/upload_state.h"

#include <QByteArray>
#include <QUrl>

#include "upload/unavailable_tests.h"

namespace ostvale::app {

std::string stripControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = at(i);
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (byte == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
      ++i;
      continue;
    }
    // U+202A to U+202E are 0xE2 0x80 0xAA to 0xAE, U+2066 to U+2069 are
    // 0xE2 0x81 0xA6 to 0xA9.
    if (byte == 0xE2 && ((at(i + 1) == 0x80 && at(i + 2) >= 0xAA && at(i + 2) <= 0xAE) ||
                         (at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9))) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string serviceLine(std::string_view text) {
  return upload::capDetail(stripControlCharacters(text));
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
