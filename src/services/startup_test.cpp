/*
 * Tests the application strings that _servicesStart fills from the command line, from the
 * application id and from values already in the table. Each test removes the host and the
 * assertion handler that the start installs.
 */
#include "services/startup.h"

#include "runtime/context.h"
#include "runtime/host.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::text;

class StartupTest : public testing::ServicesTest {};

// The APNAME and DPATH options win over appId and the program's folder, and the help folder is
// derived from the default folder. The log line from the runtime landing in WXlog.txt shows that
// the log sink is connected and that the log is named after the application.
TEST_F(StartupTest, ApplicationStringsFromTheCommandLine) {
  _cmdSetLine("/opt/wl/bin/webloom site.tree APNAME=WX DPATH=/srv/d TRACE=16"_s);
  _servicesStart("Webloom"_s, "Multilingual sites"_s);
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kApName)), "WX");
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kApDesc)), "Multilingual sites");
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kDefaultDir)), "/srv/d");
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kHelpDir)), "/srv/d/Help");
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kLangTexts)).substr(0, 10),
            std::string("NY\0,NO,YES", 10));
  // The runtime's own log lines now reach the log.
  _rtLog("runtime says"_s);
  EXPECT_EQ(slurp("WXlog.txt"), "runtime says\r\n");
  _hostSet(nullptr);
  _rtSetAssertHandler(nullptr);
}

// With no options, appId replaces only the first name field and "Builder" is kept. The default
// folder becomes the program's folder, and a help folder that is already set stays.
TEST_F(StartupTest, DefaultsWithoutOptionsKeepTheSecondNameField) {
  _cmdSetLine("/opt/wl/bin/webloom"_s);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "XX:Builder"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kHelpDir, "/usr/share/doc/webloom"_s), kOk);
  _servicesStart("Webloom"_s, Str());
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kApName)), "Webloom:Builder");
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kDefaultDir)), "/opt/wl/bin");
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kHelpDir)), "/usr/share/doc/webloom");
  _hostSet(nullptr);
  _rtSetAssertHandler(nullptr);
}

}  // namespace
}  // namespace wl
