// SPDX-License-Identifier: MIT
// Runs the built program as a web server would and checks the whole page.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

using testing_support::Feed;
using testing_support::Outcome;
using testing_support::run_program;

namespace {

// Under a cross build the emulator comes first, as the target binary cannot
// be started directly.
const std::vector<std::string> kTintpage{TINTPAGE_COMMAND};

std::string page(const std::string &colour, const std::string &echo) {
  const std::string head =
      "Content-type: text/html\n\n<html>\n<head>\n<title>CGI Output</title>\n</head>\n";
  return head + "<body bgcolor=\"" + colour + "\"><h1> Hello world! </h1><h2>" + echo +
         "</h2></body></html>\n";
}

Outcome post(const std::string &body) {
  Feed feed;
  feed.chunks = {body};
  return run_program(kTintpage, feed);
}

void expect_page(const Outcome &got, const std::string &colour, const std::string &echo) {
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.out, page(colour, echo));
}

TEST(Tintpage, TealPageByteForByte) {
  const Outcome got = post("color=teal");
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.out,
            "Content-type: text/html\n"
            "\n"
            "<html>\n"
            "<head>\n"
            "<title>CGI Output</title>\n"
            "</head>\n"
            "<body bgcolor=\"teal\"><h1> Hello world! </h1><h2>color=teal</h2></body></html>\n");
}

struct BodyCase {
  const char *name;
  std::string body;
  std::string colour;  // as it must appear in the attribute
  std::string echo;    // as it must appear in the heading
};

void PrintTo(const BodyCase &c, std::ostream *os) { *os << c.name; }

class BodyTable : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyTable, GivesColourAndEcho) {
  const BodyCase &c = GetParam();
  expect_page(post(c.body), c.colour, c.echo);
}

const std::string kFill1017(1017, 'a');
const std::string kFill1993(1993, 'b');

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTable,
    ::testing::Values(
        BodyCase{"Empty", "", "", ""}, BodyCase{"CapitalPrefix", "Color=red", "", "Color=red"},
        BodyCase{"LeadingBlank", " color=red", "", " color=red"},
        BodyCase{"NotUrlDecoded", "color=%23ff0000", "%23ff0000", "color=%23ff0000"},
        BodyCase{"AmpersandJoinsFields", "color=red&size=2", "red&amp;size=2",
                 "color=red&amp;size=2"},
        BodyCase{"WhiteSpaceAfterEqualsSkipped", "color=\n \t\v\f\rnavy blue", "navy",
                 "color=\n \t\v\f\rnavy blue"},
        BodyCase{"CarriageReturnEndsToken", "color=red\r\n", "red", "color=red\r\n"},
        BodyCase{"PrefixAlone", "color=", "", "color="},
        BodyCase{"OnlyWhiteSpaceAfterPrefix", "color= \n", "", "color= \n"},
        BodyCase{"BlankEndsToken", "color=red blue", "red", "color=red blue"},
        BodyCase{"TokenOf15Kept", "color=abcdefghijklmno", "abcdefghijklmno",
                 "color=abcdefghijklmno"},
        BodyCase{"TokenOf16Cut", "color=abcdefghijklmnop", "abcdefghijklmno",
                 "color=abcdefghijklmnop"},
        BodyCase{"ZeroByteEndsText", std::string("color=red\0<b>hidden", 19), "red", "color=red"},
        BodyCase{"MarkupInColourAndBody", "color=\"><script>x</script>",
                 "&quot;&gt;&lt;script&gt;x&lt;/sc",
                 "color=&quot;&gt;&lt;script&gt;x&lt;/script&gt;"},
        BodyCase{"QuotesAndEntitiesInBody", "color=red&note=\"a<b>&amp;\"",
                 "red&amp;note=&quot;a&lt;b&gt;&amp;",
                 "color=red&amp;note=&quot;a&lt;b&gt;&amp;amp;&quot;"},
        BodyCase{"Exactly1024Bytes", "color=x" + kFill1017, "x" + kFill1017.substr(0, 14),
                 "color=x" + kFill1017},
        BodyCase{"Over1024BytesCut", "color=y" + kFill1993, "y" + kFill1993.substr(0, 14),
                 "color=y" + kFill1993.substr(0, 1017)}),
    [](const ::testing::TestParamInfo<BodyCase> &info) { return std::string(info.param.name); });

TEST(Tintpage, BodyArrivingInTwoWritesIsReadWhole) {
  Feed feed;
  feed.chunks = {"color=te", "al&x=1"};
  feed.pause_ms = 300;
  expect_page(run_program(kTintpage, feed), "teal&amp;x=1", "color=teal&amp;x=1");
}

TEST(Tintpage, BodyWhoseFirstWriteIsOneByteIsReadWhole) {
  Feed feed;
  feed.chunks = {"c", "olor=teal"};
  feed.pause_ms = 100;
  expect_page(run_program(kTintpage, feed), "teal", "color=teal");
}

TEST(Tintpage, ClosedStandardInputStillGivesWholePage) {
  Feed feed;
  feed.closed_stdin = true;
  expect_page(run_program(kTintpage, feed), "", "");
}

struct LengthCase {
  const char *name;
  const char *content_length;
  bool hold_open;  // the server keeps the pipe open after the body
  std::string colour;
  std::string echo;
};

const std::string kWholeColour = "teal&amp;rest=more";
const std::string kWholeEcho = "color=teal&amp;rest=more";

void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

class ContentLengthTable : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLengthTable, LimitsWhatIsRead) {
  const LengthCase &c = GetParam();
  Feed feed;
  feed.chunks = {"color=teal&rest=more"};
  feed.content_length = c.content_length;
  feed.hold_open = c.hold_open;
  const Outcome got = run_program(kTintpage, feed);
  EXPECT_FALSE(got.timed_out) << "the program waited for input past CONTENT_LENGTH";
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.out, page(c.colour, c.echo));
}

INSTANTIATE_TEST_SUITE_P(
    Declared, ContentLengthTable,
    ::testing::Values(
        LengthCase{"SmallerThanBodyAndInputLeftOpen", "10", true, "teal", "color=teal"},
        LengthCase{"OneDigitAndInputLeftOpen", "9", true, "tea", "color=tea"},
        LengthCase{"Zero", "0", true, "", ""},
        LengthCase{"LargerThanBody", "5000", false, kWholeColour, kWholeEcho},
        LengthCase{"NotANumber", "abc", false, kWholeColour, kWholeEcho},
        LengthCase{"TrailingGarbage", "10x", false, kWholeColour, kWholeEcho},
        // '/' comes right before '0' in ASCII.
        LengthCase{"SlashAfterDigit", "2/", false, kWholeColour, kWholeEcho},
        // 2^64: saturates instead of wrapping round to 0, at the last digit.
        LengthCase{"TwoToThe64", "18446744073709551616", false, kWholeColour, kWholeEcho},
        // 2^64 + 10: saturates instead of wrapping round to 10.
        LengthCase{"AboveTwoToThe64", "18446744073709551626", false, kWholeColour, kWholeEcho},
        LengthCase{"Signed", "+10", false, kWholeColour, kWholeEcho},
        LengthCase{"Empty", "", false, kWholeColour, kWholeEcho}),
    [](const ::testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

TEST(Tintpage, ContentLengthAboveBufferStillCapsAt1024) {
  Feed feed;
  feed.chunks = {"color=z" + std::string(1500, 'c')};
  feed.content_length = "99999999999999999999999";
  expect_page(run_program(kTintpage, feed), "z" + std::string(14, 'c'),
              "color=z" + std::string(1017, 'c'));
}

}  // namespace
