// SPDX-License-Identifier: MIT
// The rest of a declared body: the program takes it all, so that a server
// that writes the whole body before it reads the answer gets to the answer,
// and never takes more than declared nor waits for more.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

using testing_support::Feed;
using testing_support::Outcome;
using testing_support::run_program;

namespace {

const std::vector<std::string> kTintpage{TINTPAGE_COMMAND};

constexpr std::size_t kBodyMax = 1024;
constexpr std::size_t kMebibyte = 1 << 20;

// Every body here is longer than the program keeps: the colour is teal and
// the echo is the first kBodyMax bytes.
std::string body_of(std::size_t size) {
  std::string body = "color=teal ";
  body.resize(size, 'z');
  return body;
}

std::string page(const std::string &colour, const std::string &echo) {
  return "Content-type: text/html\n\n<html>\n<head>\n<title>CGI Output</title>\n</head>\n"
         "<body bgcolor=\"" +
         colour + "\"><h1> Hello world! </h1><h2>" + echo + "</h2></body></html>\n";
}

std::string page_for(const std::string &body) { return page("teal", body.substr(0, kBodyMax)); }

struct RestCase {
  const char *name;
  std::size_t sent;            // bytes written to the program's input
  const char *content_length;  // null: unset
  bool hold_open;              // the input stays open after the body
  std::size_t taken;           // bytes the program must have read
};

void PrintTo(const RestCase &c, std::ostream *os) { *os << c.name; }

class RestOfBody : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestOfBody, TakesTheDeclaredBodyAndNoMore) {
  const RestCase &c = GetParam();
  const std::string body = body_of(c.sent);
  Feed feed;
  feed.chunks = {body};
  feed.content_length = c.content_length;
  feed.hold_open = c.hold_open;
  const Outcome got = run_program(kTintpage, feed);
  EXPECT_FALSE(got.timed_out) << "the program waited for input past what it may read";
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.out, page_for(body));
  EXPECT_EQ(got.body_sent, c.sent) << "the program stopped reading and the writer was cut off";
  EXPECT_EQ(got.body_sent - got.body_unread, c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Declared, RestOfBody,
    ::testing::Values(
        RestCase{"MebibyteThenEnd", kMebibyte, "1048576", false, kMebibyte},
        RestCase{"MebibyteInputLeftOpen", kMebibyte, "1048576", true, kMebibyte},
        RestCase{"SmallerThanSentInputLeftOpen", 3000, "2000", true, 2000},
        // All but one byte fits the buffer: one is left for the drop.
        RestCase{"OneMoreThanKeptInputLeftOpen", kBodyMax + 1, "1025", true, kBodyMax + 1},
        RestCase{"LargerThanSentEndsWithInput", 5000, "1048576", false, 5000},
        RestCase{"SaturatedEndsWithInput", 5000, "99999999999999999999999", false, 5000},
        RestCase{"UnsetReadsNoMoreThanKept", 3000, nullptr, true, kBodyMax},
        RestCase{"EmptyReadsNoMoreThanKept", 3000, "", true, kBodyMax},
        RestCase{"NotANumberReadsNoMoreThanKept", 3000, "3000x", true, kBodyMax}),
    [](const ::testing::TestParamInfo<RestCase> &info) { return std::string(info.param.name); });

// A client that declares more than it sends and keeps the connection, as
// busybox httpd hands it on: the program waits a bounded time for the rest
// and answers with what came, within the harness's deadline.
struct StalledCase {
  const char *name;
  std::size_t sent;
  const char *content_length;
};

void PrintTo(const StalledCase &c, std::ostream *os) { *os << c.name; }

class StalledBody : public ::testing::TestWithParam<StalledCase> {};

TEST_P(StalledBody, AnswersWithWhatCame) {
  const StalledCase &c = GetParam();
  const std::string body = body_of(c.sent);
  Feed feed;
  if (!body.empty()) feed.chunks = {body};
  feed.content_length = c.content_length;
  feed.hold_open = true;
  const Outcome got = run_program(kTintpage, feed);
  EXPECT_FALSE(got.timed_out) << "the program waited without bound for a body that never came";
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.out, body.empty() ? page("", "") : page_for(body));
  EXPECT_EQ(got.body_sent - got.body_unread, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Declared, StalledBody,
                         ::testing::Values(StalledCase{"NothingOfIt", 0, "100"},
                                           StalledCase{"PartOfWhatIsKept", 200, "500"},
                                           // The buffer filled, the drop is what waits.
                                           StalledCase{"PartOfTheRest", 1500, "2000"}),
                         [](const ::testing::TestParamInfo<StalledCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(RestOfBody, MebibyteInSmallPiecesIsTakenWhole) {
  const std::string body = body_of(kMebibyte);
  Feed feed;
  // A pause between pieces finds a reader that takes a short read for the end.
  constexpr std::size_t kPiece = 100000;
  for (std::size_t at = 0; at < body.size(); at += kPiece)
    feed.chunks.push_back(body.substr(at, kPiece));
  feed.pause_ms = 5;
  feed.content_length = "1048576";
  feed.hold_open = true;
  const Outcome got = run_program(kTintpage, feed);
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.out, page_for(body));
  EXPECT_EQ(got.body_sent, body.size());
  EXPECT_EQ(got.body_unread, 0u);
}

// Standard input closed, so every read fails: the drop ends at the first
// failure rather than trying again, and the page comes back.
TEST(RestOfBody, ReadErrorEndsTheDrop) {
  Feed feed;
  feed.closed_stdin = true;
  feed.content_length = "100";
  const Outcome got = run_program(kTintpage, feed);
  EXPECT_FALSE(got.timed_out) << "the program kept reading a descriptor that fails";
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.out, page("", ""));
}

}  // namespace
