// The preview server through a real client, curl, on 127.0.0.1.
#include "serve/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "serve/site_files.h"
#include "serve/test_support.h"

namespace wl::serve {
namespace {

namespace fs = std::filesystem;
using testing::curl;
using testing::EventStream;
using testing::Reply;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string page(const std::string& text) {
  return "<html><body><p>" + text + "</p></body></html>\n";
}

// A built site in a temp folder beside a secret outside it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wl-serve-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    site_ = dir_ / "site";
    write(site_ / "index.html.var",
          "URI: index\n\n"
          "URI: index_en.html\nContent-type: text/html\nContent-language: en\n\n"
          "URI: index_es.html\nContent-type: text/html\nContent-language: es\n\n"
          "URI: index_fr.html\nContent-type: text/html\nContent-language: fr\n\n");
    for (const char* l : {"en", "es", "fr"}) write(site_ / ("index_" + std::string(l) + ".html"), page(l));
    write(site_ / "res/site.css", "p { color: red }\n");
    write(site_ / "res/img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    write(site_ / "rooms/index.html", page("rooms"));
    write(site_ / ".git/config", "secret\n");
    write(site_ / "config/Webloom/credentials", "PASSW$='x'\n");
    write(site_ / "config/Webloom/config.txt", "main.html\n");
    write(dir_ / "secret.txt", "outside\n");
    fs::create_symlink(dir_ / "secret.txt", site_ / "link_out.txt");
    fs::create_symlink(dir_, site_ / "up");
    ASSERT_TRUE(server_.start(site_.string(), 0, {(site_ / "config/Webloom/credentials").string()},
                              &why_))
        << why_;
    base_ = "http://127.0.0.1:" + std::to_string(server_.port());
  }
  void TearDown() override {
    server_.stop();
    fs::remove_all(dir_);
  }

  fs::path dir_, site_;
  PreviewServer server_;
  std::string why_, base_;
};

TEST_F(ServerTest, TypeMapNegotiatedByAcceptLanguage) {
  struct Case {
    const char* accept;  // nullptr: no header
    const char* language;
  } cases[] = {
      {"es", "es"},          {"fr;q=0.9", "fr"}, {"de, fr;q=0.9, es;q=0.8", "fr"},
      {"*", "en"},           {nullptr, "en"},    {"xx", "en"},
      {"es-ES,es;q=0.9", "es"},
  };
  for (const char* path : {"/", "/index.html.var"}) {
    for (const Case& c : cases) {
      std::vector<std::string> opts;
      if (c.accept) opts = {"-H", std::string("Accept-Language: ") + c.accept};
      Reply r = curl(base_ + path, opts);
      const std::string what = std::string(path) + " Accept-Language: " + (c.accept ? c.accept : "(none)");
      EXPECT_EQ(r.status, 200) << what;
      EXPECT_NE(r.body.find("<p>" + std::string(c.language) + "</p>"), std::string::npos) << what;
      EXPECT_EQ(r.headers["content-language"], c.language) << what;
      EXPECT_EQ(r.headers["content-location"], "index_" + std::string(c.language) + ".html") << what;
      EXPECT_EQ(r.headers["content-type"], "text/html") << what;
      EXPECT_EQ(r.headers["vary"], "Accept-Language") << what;
    }
  }
}

TEST_F(ServerTest, NothingOutsideTheSiteIsEverSent) {
  struct Case {
    const char* target;
    int status;
  } cases[] = {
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
  };
  std::vector<std::string> urls;
  for (const Case& c : cases) urls.push_back(base_ + c.target);
  // A request line longer than the server reads.
  urls.push_back(base_ + "/" + std::string(9000, 'a'));
  std::vector<int> got = testing::statuses(urls);
  ASSERT_EQ(got.size(), urls.size());
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(got[k], cases[k].status) << cases[k].target;
  EXPECT_EQ(got.back(), 414);
  // An error says its status and nothing else.
  EXPECT_EQ(curl(base_ + "/../secret.txt").body, "400\n");
  // Files of the site's configuration other than the credentials are sources, sent as they are.
  EXPECT_EQ(curl(base_ + "/config/Webloom/config.txt").status, 200);
}

TEST_F(ServerTest, FilesFoldersTypesAndHead) {
  Reply css = curl(base_ + "/res/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.headers["content-type"], "text/css");
  EXPECT_EQ(css.body, "p { color: red }\n");
  EXPECT_EQ(curl(base_ + "/res/img/logo.svg").headers["content-type"], "image/svg+xml");

  // A folder asked without its "/" is sent there, then gets its index.
  Reply folder = curl(base_ + "/rooms");
  EXPECT_EQ(folder.status, 301);
  EXPECT_EQ(folder.headers["location"], "/rooms/");
  EXPECT_NE(curl(base_ + "/rooms/").body.find("<p>rooms</p>"), std::string::npos);
  EXPECT_EQ(curl(base_ + "/res/").status, 404);  // no index, no listing

  // Pages get the reload script as they are sent, never on disk.
  Reply en = curl(base_ + "/index_en.html?x=1");
  EXPECT_EQ(en.status, 200);
  EXPECT_EQ(en.headers["content-type"], "text/html");
  const std::size_t script = en.body.find("EventSource(\"/__webloom/events\")");
  ASSERT_NE(script, std::string::npos) << en.body;
  EXPECT_LT(script, en.body.find("</body>"));
  std::ifstream disk(site_ / "index_en.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disk), {}), page("en"));
  EXPECT_EQ(css.body.find("EventSource"), std::string::npos);

  // HEAD: the headers of GET, no body.
  Reply head = curl(base_ + "/index_en.html", {"-I"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], std::to_string(en.body.size()));
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(curl(base_ + "/", {"-I", "-H", "Accept-Language: es"}).headers["content-language"], "es");
}

TEST_F(ServerTest, ReloadEventsAndACleanStop) {
  EventStream events(base_ + kEventsPath);
  ASSERT_TRUE(events.waitFor(": connected")) << events.seen();
  EventStream second(base_ + kEventsPath);
  ASSERT_TRUE(second.waitFor(": connected")) << second.seen();
  EXPECT_EQ(server_.listeners(), 2);
  server_.reload();
  EXPECT_TRUE(events.waitFor("event: reload")) << events.seen();
  EXPECT_TRUE(second.waitFor("event: reload")) << second.seen();
  // The stop ends the open streams and returns at once.
  auto start = std::chrono::steady_clock::now();
  server_.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(server_.running());
  EXPECT_FALSE(events.waitFor("event:", std::chrono::seconds(2)));
  events.close();
  EXPECT_EQ(curl(base_ + "/index_en.html").status, 0);  // nobody answers
}

TEST(Server, APortInUseIsACleanError) {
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
  EXPECT_FALSE(server.start(fs::temp_directory_path().string(), port, {}, &why));
  EXPECT_EQ(why, "port " + std::to_string(port) + " on 127.0.0.1 is in use (choose another with --port)");
  // A second preview on the same port fails too, rather than sharing it.
  ::close(s);
  PreviewServer first;
  ASSERT_TRUE(first.start(fs::temp_directory_path().string(), 0, {}, &why)) << why;
  EXPECT_FALSE(PreviewServer().start(fs::temp_directory_path().string(), first.port(), {}, &why));
  EXPECT_NE(why.find("is in use"), std::string::npos) << why;
  EXPECT_FALSE(PreviewServer().start("/no/such/folder", 0, {}, &why));
  EXPECT_EQ(why, "no such folder: /no/such/folder");
}

}  // namespace
}  // namespace wl::serve
