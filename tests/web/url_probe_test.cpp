// url-probe as a program: JSON lines in, JSON lines out, going on after bad lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Runs the url-probe program on a batch of lines and checks its answer to each. The helper writes
// the batch to a temporary file named after the process id, redirects it into the program through
// the shell, and collects the output until the pipe ends. The test then splits that output into
// lines and compares them by position with the inputs.
std::string run_probe(const std::string& input) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("url-probe-input-" + std::to_string(::getpid()) + ".txt");
  // The unnamed stream is destroyed at the end of this statement, which closes and flushes the
  // file before the command reads it.
  std::ofstream(path) << input;
  const std::string command = std::string("'") + URL_PROBE_PATH + "' < '" + path.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
      output.append(chunk, n);
    }
    // A zero status is required even for a batch with bad lines, so an error in a line must not
    // turn into a failing exit.
    EXPECT_EQ(::pclose(pipe), 0);
  } else {
    ADD_FAILURE() << "cannot start " << URL_PROBE_PATH;
  }
  std::filesystem::remove(path);
  return output;
}

TEST(UrlProbe, AnswersEachLine) {
  const std::string output = run_probe(
      "[\"https://App.Pemvira.jp:443/a/../b?q#h\"]\n"
      "[\"../x\", \"http://u:p@h:8080/a/b\"]\n"
      "[\"no scheme\"]\n"
      "not json\n"
      "{\"input\": \"https://a/\"}\n"
      "[\"a\", 1]\n"
      "[\"x\\ud800\", \"sc:/\"]\n"
      "[\"http://h/\", \"not a base\"]\n");
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  // Stops here on a wrong count, since the indexing below would otherwise read past the end.
  ASSERT_EQ(lines.size(), 8u) << output;
  // The host is lowercased, 443 disappears as the https default, and "/a/../b" collapses to "/b".
  EXPECT_EQ(lines[0],
            R"({"href":"https://app.pemvira.jp/b?q#h","origin":"https://app.pemvira.jp",)"
            R"("protocol":"https:","username":"","password":"","host":"app.pemvira.jp",)"
            R"("hostname":"app.pemvira.jp","port":"","pathname":"/b","search":"?q","hash":"#h"})");
  // Against "/a/b", "../x" climbs to "/x"; the credentials come from the base and appear in href
  // but not in origin.
  EXPECT_EQ(lines[1],
            R"({"href":"http://u:p@h:8080/x","origin":"http://h:8080","protocol":"http:",)"
            R"("username":"u","password":"p","host":"h:8080","hostname":"h","port":"8080",)"
            R"("pathname":"/x","search":"","hash":""})");
  EXPECT_EQ(lines[2], R"({"failure":true})");
  // Only the prefix is compared, which leaves the parser's own wording free to change.
  EXPECT_TRUE(lines[3].starts_with(R"({"error":"not JSON: )")) << lines[3];
  EXPECT_EQ(lines[4], R"({"error":"expected [\"input\"] or [\"input\", \"base\"]"})");
  EXPECT_EQ(lines[5], R"({"error":"array items must be strings"})");
  // A lone surrogate reads as U+FFFD.
  EXPECT_EQ(lines[6], R"({"href":"sc:/x%EF%BF%BD","origin":"null","protocol":"sc:","username":"",)"
                      R"("password":"","host":"","hostname":"","port":"","pathname":"/x%EF%BF%BD",)"
                      R"("search":"","hash":""})");
  EXPECT_EQ(lines[7], R"({"failure":true})");  // the base does not parse
}

}  // namespace
