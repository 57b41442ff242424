#include "app/upload_state.h"

#include <gtest/gtest.h>

namespace ostvale::app {
namespace {

TEST(ServiceTexts, ControlCharactersAreStripped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"run-1", "run-1"},
      {"line\nbreak\r", "linebreak"},
      {"\x1b[2Jcleared", "[2Jcleared"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"del\x7f", "del"},
      {"c1\xc2\x9b"
       "31m",
       "c131m"},                                               // U+009B, the 8-bit escape
      {"caf\xc3\xa9 \xc2\xb7 ok", "caf\xc3\xa9 \xc2\xb7 ok"},  // é and the middle dot stay
      // Embeddings, overrides and isolates, U+202A to U+202E and U+2066 to
      // U+2069, would show "exe.txt" for "txt.exe"; their neighbours stay.
      {"\u202a\u202b\u202c\u202d\u202e"
       "exe.txt",
       "exe.txt"},
      {"\u2066\u2067\u2068\u2069ok", "ok"},
      {"\u2027\u202f\u2065\u206a", "\u2027\u202f\u2065\u206a"},
      {"cut\xe2\x80", "cut\xe2\x80"},  // a cut sequence at the end is left as it is
  };
  for (const Case& c : cases) EXPECT_EQ(stripControlCharacters(c.text), c.shown) << c.shown;
}

TEST(ServiceTexts, ShownLinesAreStrippedAndCut) {
  EXPECT_EQ(serviceLine("quota\u202e exceeded\n"), "quota exceeded");
  const std::string kept(160, 'k');
  EXPECT_EQ(serviceLine(kept), kept);
  // A huge answer is cut after 157 characters, counted after stripping.
  EXPECT_EQ(serviceLine("\x1b" + std::string(1000, 'e')), std::string(157, 'e') + "...");
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "e\u0301";
  EXPECT_EQ(serviceLine(accented), accented.substr(0, 157 * 3) + "...");
}

TEST(RunPage, IdentifierIsOnePathSegment) {
  const std::string base = "https://results.example.org";
  EXPECT_EQ(runPageAddress(base, "r-1_a.b~c"), base + "/runs/r-1_a.b~c");
  EXPECT_EQ(runPageAddress(base, "../../admin?x=1#y"), base + "/runs/..%2F..%2Fadmin%3Fx%3D1%23y");
  EXPECT_EQ(runPageAddress(base, "a b\n\xc3\xa9"), base + "/runs/a%20b%0A%C3%A9");
  EXPECT_EQ(runPageAddress(base, "@evil.example"), base + "/runs/%40evil.example");
}

TEST(RunPage, OnlyHttpsPagesOnTheServiceHostOpen) {
  const std::string base = "https://results.example.org";
  struct Case {
    std::string address;
    bool opens;
  };
  const Case cases[] = {
      {"https://results.example.org/runs/run-1", true},
      {"https://RESULTS.example.org/runs/run-1", true},
      {"http://results.example.org/runs/run-1", false},
      {"https://results.example.org.evil.example/runs/run-1", false},
      {"https://evil.example/runs/run-1", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOpenableRunPage(c.address, base), c.opens) << c.address;
  EXPECT_FALSE(isOpenableRunPage("https://results.example.org/runs/1", "not a base"));
}

}  // namespace
}  // namespace ostvale::app
