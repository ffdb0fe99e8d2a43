// The preview server through a real client, curl, on 127.0.0.1.
#include "serve/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serve/gate.h"
#include "serve/site_files.h"
#include "serve/test_support.h"

namespace wl::serve {
namespace {

namespace fs = std::filesystem;
using testing::Client;
using testing::curl;
using testing::EventStream;
using testing::Reply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A complete request head, ending with its empty line, that opens one event stream when a Client
// sends it.
constexpr const char* kAskEvents = "GET /__webloom/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The most memory this process has held since the count was cleared, in KB.
std::int64_t peakKb() {
  // VmHWM is the peak resident size of the process in kB on Linux. std::stoll skips the spaces and
  // stops at " kB", so "VmHWM:    5120 kB" gives 5120. Without such a line the result is -1.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

void write(const fs::path& p, const std::string& text) {
  // Parent folders come first so that nested paths like res/img/logo.svg can be written. An
  // existing file is replaced.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string page(const std::string& text) {
  // The </body> lets tests find the reload script inserted before it, and "<p>text</p>" tells
  // which page was sent.
  return "<html><body><p>" + text + "</p></body></html>\n";
}

// A built site in a temp folder beside a secret outside it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/wl-serve-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    site_ = dir_ / "site";
    // A type map: the first record names the resource itself, and the three after it are English,
    // Spanish and French variants.
    write(site_ / "index.html.var",
          "URI: index\n\n"
          "URI: index_en.html\nContent-type: text/html\nContent-language: en\n\n"
          "URI: index_es.html\nContent-type: text/html\nContent-language: es\n\n"
          "URI: index_fr.html\nContent-type: text/html\nContent-language: fr\n\n");
    for (const char* l : {"en", "es", "fr"}) write(site_ / ("index_" + std::string(l) + ".html"), page(l));
    write(site_ / "res/site.css", "p { color: red }\n");
    write(site_ / "res/img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    write(site_ / "rooms/index.html", page("rooms"));
    // A dot folder, then the configuration, templates and sdk folders that are passed below as
    // sources, all inside the site.
    write(site_ / ".git/config", "secret\n");
    write(site_ / "config/Webloom/config.txt", "main.html\n");
    write(site_ / "templates/frames/main.html", "<html>[INCLUDE]</html>\n");
    write(site_ / "sdk/page_init.txt", "X=1\n");
    write(dir_ / "secret.txt", "outside\n");
    // Both links lead out of the site. link_out.txt points at the secret file, and up points at
    // the temp folder that holds it.
    fs::create_symlink(dir_ / "secret.txt", site_ / "link_out.txt");
    fs::create_symlink(dir_, site_ / "up");
    // Sources are absolute paths. The server must refuse them even though they lie inside the site
    // folder.
    const std::vector<std::string> sources = {(site_ / "config").string(), (site_ / "templates").string(),
                                              (site_ / "sdk").string()};
    // Port 0 lets the server take a free port. base_ is built from the one it got.
    ASSERT_TRUE(server_.start(site_.string(), 0, sources, &why_)) << why_;
    base_ = "http://127.0.0.1:" + std::to_string(server_.port());
  }
  void TearDown() override {
    // The server stops and joins its threads before its folder is removed.
    server_.stop();
    fs::remove_all(dir_);
  }

  fs::path dir_, site_;
  PreviewServer server_;
  std::string why_, base_;
};

// Each case gives the header sent and the variant expected. In "de, fr;q=0.9, es;q=0.8", de is not
// offered and fr outranks es, so fr wins. "*", no header and the unknown "xx" all get en.
// "es-ES,es;q=0.9" gets es.
TEST_F(ServerTest, TypeMapNegotiatedByAcceptLanguage) {
  struct Case {
    const char* accept;  // nullptr: no header
    const char* language;
  } cases[] = {
      {"es", "es"},          {"fr;q=0.9", "fr"}, {"de, fr;q=0.9, es;q=0.8", "fr"},
      {"*", "en"},           {nullptr, "en"},    {"xx", "en"},
      {"es-ES,es;q=0.9", "es"},
  };
  // "/" reaches the map as the root's index, so both paths must negotiate alike.
  for (const char* path : {"/", "/index.html.var"}) {
    for (const Case& c : cases) {
      std::vector<std::string> opts;
      if (c.accept) opts = {"-H", std::string("Accept-Language: ") + c.accept};
      Reply r = curl(base_ + path, opts);
      const std::string what = std::string(path) + " Accept-Language: " + (c.accept ? c.accept : "(none)");
      EXPECT_EQ(r.status, 200) << what;
      EXPECT_NE(r.body.find("<p>" + std::string(c.language) + "</p>"), std::string::npos) << what;
      EXPECT_EQ(r.headers["content-language"], c.language) << what;
      // content-location names the chosen variant file, and vary marks the reply as depending on
      // the header.
      EXPECT_EQ(r.headers["content-location"], "index_" + std::string(c.language) + ".html") << what;
      EXPECT_EQ(r.headers["content-type"], "text/html") << what;
      EXPECT_EQ(r.headers["vary"], "Accept-Language") << what;
    }
  }
}

// 400 is for targets requestTarget refuses: dot segments, encoded slashes, raw or encoded
// backslashes, control bytes, a bad escape and a "." segment. 404 is for well-formed targets that
// resolve outside the site, to a hidden name (including "%2egit"), to a source, or to nothing. The
// 9000-character target gets 414.
TEST_F(ServerTest, NothingOutsideTheSiteIsEverSent) {
  testing::expectStatuses(base_, {
      {"/../secret.txt", 400},
      {"/rooms/../../secret.txt", 400},
      {"/%2e%2e/secret.txt", 400},
      {"/%2E%2E/%2e%2E/secret.txt", 400},
      {"/..%2fsecret.txt", 400},
      {"/rooms%2f..%2f..%2fsecret.txt", 400},
      {"/%2fetc%2fpasswd", 400},
      {"/rooms\\..\\..\\secret.txt", 400},
      {"/%5c..%5csecret.txt", 400},
      {"/index_en.html%00.css", 400},
      {"/index_en.html%0a", 400},
      {"/%zz", 400},
      {"/./index_en.html", 400},
      {"/link_out.txt", 404},  // a link that leads outside
      {"/up/secret.txt", 404},
      {"/.git/config", 404},
      {"/%2egit/config", 404},
      {"/config/Webloom/credentials", 404},
      {"/missing.html", 404},
      {"/" + std::string(9000, 'a'), 414},  // a request line longer than the server reads
  });
  // An error says its status and nothing else.
  EXPECT_EQ(curl(base_ + "/../secret.txt").body, "400\n");
}

// Everything here is made after start, so each status shows that files are judged per request.
// res/notes.txt and res/frame.html are hard links to private files. settings is a symlink into a
// source.
TEST_F(ServerTest, OnlyPublicFilesAreSentThoseMadeLaterToo) {
  // After the start: credentials saved by a publish, reached through a
  // link and a second name too, the build's log and cache, the same names
  // among the pages, a link to the configuration and a FIFO.
  const fs::path credentials = site_ / "config/Webloom/credentials";
  write(credentials, "NAME_PASSW$='secret'\n");
  // The relative link resolves from res/, so it lands on the credentials file.
  fs::create_symlink("../config/Webloom/credentials", site_ / "res/pw.txt");
  fs::create_hard_link(credentials, site_ / "res/notes.txt");
  fs::create_hard_link(site_ / "templates/frames/main.html", site_ / "res/frame.html");
  write(site_ / "config/Webloom/Webloom.log", "secret\n");
  write(site_ / "config/Webloom/build.cache", "secret\n");
  write(site_ / "res/build.cache", "secret\n");
  write(site_ / "rooms/Webloom.log", "secret\n");
  write(site_ / "rooms/credentials", "secret\n");
  fs::create_symlink(site_ / "config", site_ / "settings");
  // A FIFO is not a regular file, so it gets 404 and is never read from.
  ASSERT_EQ(::mkfifo((site_ / "res/pipe.css").c_str(), 0600), 0);
  // A public file with a second public name stays public.
  fs::create_hard_link(site_ / "res/site.css", site_ / "res/same.css");
  testing::expectStatuses(base_, {
      {"/config/Webloom/config.txt", 404}, {"/config/Webloom/", 404},
      {"/config/Webloom", 404},            {"/config/", 404},
      {"/config/Webloom/credentials", 404}, {"/res/pw.txt", 404},
      {"/res/notes.txt", 404},             {"/config/Webloom/Webloom.log", 404},
      {"/config/Webloom/build.cache", 404}, {"/res/build.cache", 404},
      {"/rooms/Webloom.log", 404},         {"/rooms/credentials", 404},
      {"/templates/frames/main.html", 404}, {"/templates/", 404},
      {"/res/frame.html", 404},            {"/sdk/page_init.txt", 404},
      {"/settings/Webloom/config.txt", 404}, {"/settings/", 404},
      {"/res/pipe.css", 404},              {"/res/same.css", 200},
      {"/res/site.css", 200},              {"/rooms/", 200},
  });
  // The 404 body is the bare status. Nothing of the private file shows.
  EXPECT_EQ(curl(base_ + "/res/notes.txt").body, "404\n");
}

TEST_F(ServerTest, FilesFoldersTypesAndHead) {
  // Content types come from the extension.
  Reply css = curl(base_ + "/res/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.headers["content-type"], "text/css");
  EXPECT_EQ(css.body, "p { color: red }\n");
  EXPECT_EQ(curl(base_ + "/res/img/logo.svg").headers["content-type"], "image/svg+xml");

  // A folder asked without its "/" is sent there, then gets its index.
  Reply folder = curl(base_ + "/rooms");
  // Location is the asked path plus "/".
  EXPECT_EQ(folder.status, 301);
  EXPECT_EQ(folder.headers["location"], "/rooms/");
  EXPECT_NE(curl(base_ + "/rooms/").body.find("<p>rooms</p>"), std::string::npos);
  // res has no type map, no index.html and no index_TAG.html pages.
  EXPECT_EQ(curl(base_ + "/res/").status, 404);  // no index, no listing

  // Pages get the reload script as they are sent, never on disk.
  Reply en = curl(base_ + "/index_en.html?x=1");
  EXPECT_EQ(en.status, 200);
  EXPECT_EQ(en.headers["content-type"], "text/html");
  const std::size_t script = en.body.find("EventSource(\"/__webloom/events\")");
  ASSERT_NE(script, std::string::npos) << en.body;
  // The script must come before the page's closing tag.
  EXPECT_LT(script, en.body.find("</body>"));
  std::ifstream disk(site_ / "index_en.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disk), {}), page("en"));
  // A style sheet is not a page and gets no script.
  EXPECT_EQ(css.body.find("EventSource"), std::string::npos);

  // HEAD: the headers of GET, no body.
  Reply head = curl(base_ + "/index_en.html", {"-I"});
  EXPECT_EQ(head.status, 200);
  // HEAD must report the length of the page as sent with the script, not its size on disk.
  EXPECT_EQ(head.headers["content-length"], std::to_string(en.body.size()));
  EXPECT_TRUE(head.body.empty());
  // HEAD negotiates the type map just as GET does.
  EXPECT_EQ(curl(base_ + "/", {"-I", "-H", "Accept-Language: es"}).headers["content-language"], "es");

  // Other methods are refused, their bodies unread.
  Reply post = curl(base_ + "/index_en.html", {"-X", "POST", "--data", "x=1"});
  // 405 lists the methods the server takes.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers["allow"], "GET, HEAD");
}

TEST_F(ServerTest, FoldersWithoutATypeMapChooseAmongTheirLanguagePages) {
  // suites has no type map and no index.html, so the server chooses among its index_TAG.html
  // pages. index_x.html is refused because "x" is shorter than two letters. The .bak file does not
  // end in ".html".
  for (const char* name : {"index_de.html", "index_en.html", "index_pt-br.html"})
    write(site_ / "suites" / name, page(name));
  write(site_ / "suites/index_x.html", page("not a language"));
  write(site_ / "suites/index_en.html.bak", page("not a page"));
  struct Case {
    const char* accept;
    const char* page;
  } cases[] = {{"en-GB,en;q=0.9", "index_en.html"}, {"pt-BR", "index_pt-br.html"},
               {"de;q=0.5, fr", "index_de.html"}, {nullptr, "index_de.html"}, {"x", "index_de.html"}};
  for (const Case& c : cases) {
    std::vector<std::string> opts;
    if (c.accept) opts = {"-H", std::string("Accept-Language: ") + c.accept};
    Reply r = curl(base_ + "/suites/", opts);
    EXPECT_EQ(r.status, 200) << (c.accept ? c.accept : "(none)");
    EXPECT_NE(r.body.find(std::string("<p>") + c.page + "</p>"), std::string::npos) << r.body;
    EXPECT_EQ(r.headers["content-location"], c.page);
    EXPECT_EQ(r.headers["vary"], "Accept-Language");
  }
  // A language-page folder is still redirected when asked without "/".
  EXPECT_EQ(curl(base_ + "/suites").headers["location"], "/suites/");
  // Pages that are not public are never among them.
  write(site_ / "config/index_en.html", page("source"));
  // config is a source, so neither the folder nor its pages may be served.
  EXPECT_EQ(curl(base_ + "/config/").status, 404);
}

TEST_F(ServerTest, MissingPathsGetTheSitesNotFoundPageInTheirLanguage) {
  // Without one: a plain 404.
  Reply plain = curl(base_ + "/nope.html");
  EXPECT_EQ(plain.status, 404);
  EXPECT_EQ(plain.body, "404\n");
  write(site_ / "pagenotfound_en.html", page("not found"));
  write(site_ / "pagenotfound_es.html", page("no encontrada"));
  // A missing file, a missing folder, a folder without an index, private files and a link that
  // leads outside all get the same page in the asked language. Each keeps status 404 and carries
  // the reload script.
  for (const char* target : {"/nope.html", "/rooms/nope/", "/res/", "/config/Webloom/config.txt",
                             "/templates/frames/main.html", "/link_out.txt"}) {
    Reply r = curl(base_ + target, {"-H", "Accept-Language: es"});
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_NE(r.body.find("<p>no encontrada</p>"), std::string::npos) << target << ": " << r.body;
    EXPECT_NE(r.body.find("/__webloom/events"), std::string::npos) << target;
    EXPECT_EQ(r.headers["content-language"], "es") << target;
  }
  // Without the header the English page is sent.
  EXPECT_NE(curl(base_ + "/nope").body.find("<p>not found</p>"), std::string::npos);
  // A bad request stays one.
  EXPECT_EQ(curl(base_ + "/%zz").status, 400);
  // The type map of the page wins over its pages.
  write(site_ / "pagenotfound.html.var",
        "URI: pagenotfound_en.html\nContent-type: text/html\nContent-language: en\n");
  // The map lists only English, so a Spanish request gets the English page.
  Reply mapped = curl(base_ + "/nope", {"-H", "Accept-Language: es"});
  EXPECT_EQ(mapped.status, 404);
  EXPECT_NE(mapped.body.find("<p>not found</p>"), std::string::npos) << mapped.body;
}

TEST_F(ServerTest, RequestsSentAheadOnOneConnectionAreEachAnswered) {
  Client c(server_.port());
  // Three heads in one write. The last asks for a close, so the server ends the connection once
  // all three are answered.
  ASSERT_TRUE(c.send("GET /res/site.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "GET /rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "GET /res/site.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(c.waitEnd()) << c.got();
  const std::string& got = c.got();
  // The replies must come in order: 200, then 301, then 200.
  const std::size_t second = got.find("HTTP/1.1 301 ");
  ASSERT_NE(second, std::string::npos) << got;
  EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << got;
  EXPECT_NE(got.find("HTTP/1.1 200 ", second), std::string::npos) << got;
  // 17 is the length of "p { color: red }\n", the body of the third reply.
  EXPECT_EQ(got.substr(got.size() - 17), "p { color: red }\n") << got;
}

TEST_F(ServerTest, ReloadEventsAndACleanStop) {
  EventStream events(base_ + kEventsPath);
  // Each stream first gets a ": connected" comment line, which shows it is registered.
  ASSERT_TRUE(events.waitFor(": connected")) << events.seen();
  EventStream second(base_ + kEventsPath);
  ASSERT_TRUE(second.waitFor(": connected")) << second.seen();
  EXPECT_EQ(server_.listeners(), 2);
  server_.reload();
  EXPECT_TRUE(events.waitFor("event: reload")) << events.seen();
  EXPECT_TRUE(second.waitFor("event: reload")) << second.seen();
  // A client halfway through its head and one that reads nothing of a large file.
  Client slow(server_.port());
  ASSERT_TRUE(slow.send("GET /index_en.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  write(site_ / "big.bin", "");
  // A sparse 64 MiB file (64 << 20 bytes) that the stalled client never reads, so the server's
  // sends toward it back up.
  fs::resize_file(site_ / "big.bin", 64 << 20);
  Client stalled(server_.port());
  ASSERT_TRUE(stalled.send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(stalled.waitFor("200 OK")) << stalled.got();
  // The stop ends the open streams and connections and returns at once.
  auto start = std::chrono::steady_clock::now();
  server_.stop();
  // stop must not wait on the unfinished head or on the blocked send.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(slow.waitEnd(1s));
  EXPECT_TRUE(stalled.waitEnd(1s));
  EXPECT_FALSE(server_.running());
  // No event arrives once the streams are ended.
  EXPECT_FALSE(events.waitFor("event:", std::chrono::seconds(2)));
  events.close();
  // Status 0 means curl got no connection at all.
  EXPECT_EQ(curl(base_ + "/index_en.html").status, 0);  // nobody answers
}

TEST_F(ServerTest, StyleSwapsAndFailuresReachTheOpenPagesAndThoseOpenedLater) {
  EventStream events(base_ + kEventsPath);
  ASSERT_TRUE(events.waitFor(": connected")) << events.seen();
  // The event carries one data line per path, in the order given. The space is sent as is.
  server_.swapStyles({"/res/site.css", "/res/a b.css"});
  ASSERT_TRUE(events.waitFor("event: css")) << events.seen();
  ASSERT_TRUE(events.waitFor("data: /res/a b.css")) << events.seen();
  EXPECT_NE(events.seen().find("data: /res/site.css\ndata: /res/a b.css\n"), std::string::npos);
  // A name with a line break cannot be sent as one: every sheet is fetched anew.
  server_.swapStyles({"/res/a\nb.css"});
  ASSERT_TRUE(events.waitFor("event: css")) << events.seen();
  ASSERT_TRUE(events.waitFor("data: ")) << events.seen();
  // "data: \n" is 7 characters: one empty data line, which stands for every sheet.
  EXPECT_EQ(events.seen().substr(events.seen().size() - 7), "data: \n");

  // Each line of the message becomes its own data line, and the trailing newline adds none.
  server_.failed("failed: about_us/index_en.html: main.html:3: no such macro\nBuild failed: x\n");
  ASSERT_TRUE(events.waitFor("event: failed")) << events.seen();
  ASSERT_TRUE(events.waitFor("data: failed: about_us/index_en.html: main.html:3: no such macro"));
  ASSERT_TRUE(events.waitFor("data: Build failed: x")) << events.seen();
  // The event ends at its last line, no empty one.
  ASSERT_TRUE(events.waitFor("")) << events.seen();
  EXPECT_TRUE(events.seen().ends_with("data: Build failed: x\n\n")) << events.seen();
  // A page opened while it is broken is told at once; the next good build clears it.
  EventStream later(base_ + kEventsPath);
  ASSERT_TRUE(later.waitFor("event: failed")) << later.seen();
  // failed sends no reload.
  EXPECT_FALSE(events.waitFor("event: reload", 300ms)) << events.seen();
  server_.failed("");
  server_.reload();
  // Once the failure is cleared, the next event the open page gets is the reload.
  ASSERT_TRUE(events.waitFor("event: ")) << events.seen();
  EXPECT_TRUE(events.seen().ends_with("event: reload\n")) << events.seen();
  EventStream fresh(base_ + kEventsPath);
  ASSERT_TRUE(fresh.waitFor(": connected")) << fresh.seen();
  // A page opened after the clear is not told of the old failure.
  EXPECT_FALSE(fresh.waitFor("event:", 300ms)) << fresh.seen();
  server_.stop();  // ends the streams
}

TEST_F(ServerTest, EventStreamsAndSlowClientsLeaveRoomForPages) {
  // 16 streams and 17 slow heads are held at once, while pages must still be answered quickly.
  std::vector<Client> streams, slow;
  for (int k = 0; k < 16; ++k) {
    streams.emplace_back(server_.port());
    ASSERT_TRUE(streams.back().send(kAskEvents));
  }
  for (Client& c : streams) ASSERT_TRUE(c.waitFor(": connected")) << c.got();
  // Clients that send their head one line a second.
  for (int k = 0; k < 17; ++k) {
    slow.emplace_back(server_.port());
    ASSERT_TRUE(slow.back().send("GET /index_en.html HTTP/1.1\r\n"));
  }
  const auto start = Clock::now();
  for (int second = 1; second <= 3; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    // Each second adds a header line to every slow head but never ends it. Each send must still
    // succeed, which shows the connection is kept open.
    for (Client& c : slow) EXPECT_TRUE(c.send("X-Line: " + std::to_string(second) + "\r\n"));
    const auto asked = Clock::now();
    EXPECT_EQ(curl(base_ + "/rooms/").status, 200) << "second " << second;
    // A page request made meanwhile must be answered within half a second.
    EXPECT_LT(Clock::now() - asked, 500ms) << "second " << second;
  }
  // A head that never ends is refused once its time is up; the streams stay.
  for (Client& c : slow) {
    EXPECT_TRUE(c.waitEnd(kHeadTime)) << c.got();
    EXPECT_EQ(c.got().rfind("HTTP/1.1 408 ", 0), 0u) << c.got();
  }
  // All slow heads are refused within a second of kHeadTime from the start. The header lines sent
  // every second do not extend that time.
  EXPECT_LT(Clock::now() - start, kHeadTime + 1s);
  // The slow heads' refusals leave every stream open.
  EXPECT_EQ(server_.listeners(), 16);
  server_.reload();
  for (Client& c : streams) EXPECT_TRUE(c.waitFor("event: reload")) << c.got();
}

TEST_F(ServerTest, EventStreamsPastTheCapAreRefused) {
  std::vector<Client> streams;
  const auto start = Clock::now();
  // The cap of streams, all opened at once.
  for (int k = 0; k < kMaxStreams; ++k) {
    streams.emplace_back(server_.port());
    ASSERT_TRUE(streams.back().send(kAskEvents));
  }
  for (Client& c : streams) ASSERT_TRUE(c.waitFor(": connected")) << c.got();
  // As many connections at once as the kernel is let hold for accepting:
  // none waits for a second try (a second).
  EXPECT_LT(Clock::now() - start, 1s);
  Client refused(server_.port());
  ASSERT_TRUE(refused.send(kAskEvents));
  EXPECT_TRUE(refused.waitEnd());
  EXPECT_EQ(refused.got().rfind("HTTP/1.1 503 ", 0), 0u) << refused.got();
  // The 503 body names its reason.
  EXPECT_NE(refused.got().find("\r\n\r\n503 too many open live-reload streams\n"), std::string::npos)
      << refused.got();
  // A page that closes makes room for another.
  streams.pop_back();
  for (auto until = Clock::now() + 2s; server_.listeners() == kMaxStreams && Clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  Client next(server_.port());
  ASSERT_TRUE(next.send(kAskEvents));
  EXPECT_TRUE(next.waitFor(": connected")) << next.got();
  EXPECT_EQ(server_.listeners(), kMaxStreams);
}

TEST_F(ServerTest, LargeFilesAreSentInPieces) {
  // 64 MiB, with "END" as its last three bytes so that a range request can check its tail.
  constexpr std::int64_t kSize = 64 << 20;
  const fs::path big = site_ / "res/film.mp4";
  write(big, "");
  fs::resize_file(big, kSize);
  {
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kSize - 3);
    f << "END";
  }
  const std::string url = base_ + "/res/film.mp4";
  // Writing 5 to clear_refs resets VmHWM to the current resident size, so before is the baseline.
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::int64_t before = peakKb();
  ASSERT_GT(before, 0);
  // Three at once, as a page with a film and two downloads ask.
  std::string cmd = "curl -s -Z --max-time 60 -w '%{http_code}:%{size_download} '";
  for (int k = 0; k < 3; ++k) cmd += " -o /dev/null " + testing::quoted(url);
  std::string got;
  if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    ::pclose(p);
  }
  // One transfer gives "200:67108864 ".
  const std::string one = "200:" + std::to_string(kSize) + " ";
  EXPECT_EQ(got, one + one + one);
  // The peak may grow by less than 16 MiB. The three transfers together are 192 MiB, so the file
  // cannot be held in memory whole.
  EXPECT_LT(peakKb() - before, 16 * 1024) << "KB more at the peak";
  EXPECT_EQ(curl(url, {"-I"}).headers["content-length"], std::to_string(kSize));
  // A range starting three bytes before the end gets 206 and just "END".
  Reply tail = curl(url, {"-r", std::to_string(kSize - 3) + "-"});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, "END");
}

TEST(Server, APortInUseIsACleanError) {
  // A loopback socket bound to a free port and listening, so that the port is taken.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  PreviewServer server;
  std::string why;
  // The temp folder serves only as a folder that exists.
  EXPECT_FALSE(server.start(fs::temp_directory_path().string(), port, {}, &why));
  EXPECT_EQ(why, "port " + std::to_string(port) + " on 127.0.0.1 is in use (choose another with --port)");
  // A second preview on the same port fails too, rather than sharing it.
  ::close(s);
  PreviewServer first;
  ASSERT_TRUE(first.start(fs::temp_directory_path().string(), 0, {}, &why)) << why;
  // The second server fails on the port the first holds.
  EXPECT_FALSE(PreviewServer().start(fs::temp_directory_path().string(), first.port(), {}, &why));
  EXPECT_NE(why.find("is in use"), std::string::npos) << why;
  EXPECT_FALSE(PreviewServer().start("/no/such/folder", 0, {}, &why));
  EXPECT_EQ(why, "no such folder: /no/such/folder");
}

TEST(Server, ListensOnTheAddressAskedFor) {
  const std::string folder = fs::temp_directory_path().string();
  std::string why;
  PreviewServer loop;
  // "" means 127.0.0.1.
  ASSERT_TRUE(loop.start(folder, "", 0, {}, &why)) << why;
  EXPECT_TRUE(loop.local());
  // url gives the address and the port with a trailing "/".
  EXPECT_EQ(loop.url(), "http://127.0.0.1:" + std::to_string(loop.port()) + "/");
  struct Case {
    const char* host;
    const char* url;
  } cases[] = {{"127.0.0.2", "http://127.0.0.2:"}, {"::1", "http://[::1]:"}};
  for (const Case& c : cases) {
    PreviewServer other;
    if (!other.start(folder, c.host, 0, {}, &why)) {
      ADD_FAILURE() << c.host << ": " << why;
      continue;
    }
    EXPECT_TRUE(other.local()) << c.host;
    // An IPv6 host is put in brackets in the URL.
    EXPECT_EQ(other.url(), c.url + std::to_string(other.port()) + "/");
    // "__nothing" is a well-formed target for a missing file, so it gets 404.
    EXPECT_EQ(curl(other.url() + "__nothing").status, 404) << c.host;
    // Not on the default address.
    EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(other.port()) + "/__nothing").status, 0);
  }
  // Only these are told apart; none of the others is bound here.
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(loopbackAddress(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "192.168.1.20", "fe80::1", "example.org"})
    EXPECT_FALSE(loopbackAddress(host)) << host;
  // Names under .invalid never resolve, so start must fail with the host named in why.
  EXPECT_FALSE(PreviewServer().start(folder, "no.such.host.invalid", 0, {}, &why));
  EXPECT_NE(why.find("cannot listen on no.such.host.invalid"), std::string::npos) << why;
}

}  // namespace
}  // namespace wl::serve
