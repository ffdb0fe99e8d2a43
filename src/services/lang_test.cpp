/*
 * Tests the language service: file-name suffixes, key translation with the source case across
 * accented UTF-8 letters, the blank fallback and its trace line, the texts taken from message 19,
 * and the loading of shipped and hand-written language files. Most translation tests set the word
 * dictionary straight into tab::kErr entry 13 instead of loading a file. The loading tests write
 * files into dir_ with spit and check the error detail after each failure.
 */
#include "services/lang.h"
#include "services/program.h"

#include <set>

#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/messages.h"
#include "services/msgtable.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::bytes;
using testing::slurp;
using testing::spit;
using testing::text;

// The shipped language files.
const std::string& resourceFolder() {
  // Looked up once and shared by every test.
  static const std::string folder = _resourceFolder(Resource::kLang);
  return folder;
}

class LangTest : public testing::ServicesTest {
 protected:
  // Pushes s as a runtime string and returns its translation as a std::string.
  static std::string translate(const char* s) { return text(_langText(_strMake(s))); }
  void dictionary() {
    // This uses the layout parseLanguage builds, with a NUL before each upper-cased key. Keys with
    // and without the underscore both appear, so a word after a separator such as "Path" in
    // "_Site/Path" is found too.
    EXPECT_EQ(
        _tabSet(
            tab::kErr, 13,
            bytes("\0_FRAME_PATH=ruta de marcos\0_SITE=sitio\0PATH=ruta\0FOLDER=Carpeta\0X=equis")),
        kOk);
  }
};

TEST_F(LangTest, FileNames) {
  struct Case {
    const char* path;
    int language;
    const char* want;
  } cases[] = {
      {"menu.txt", 0, "menu_en.txt"},
      {"menu.txt", 4, "menu_it.txt"},
      {"C:\\site\\texts.txt", 255, "C:/site/texts_en.txt"},
      {"a.b.txt", 1, "a_es.b.txt"},
      {"/site/v1.2/menu", 2, "/site/v1.2/menu_fr"},
      {"menu.txt", 254, "menu.txt"},
      {"menu.txt", 5, "menu.txt"},
  };
  // Indexes 254 and 5 lie outside the languages and leave the name untouched.
  for (const auto& c : cases) {
    EXPECT_EQ(text(_langFileName(_strMake(c.path), c.language)), c.want) << c.path;
  }
  // The flag is set by the 255 case above.
  EXPECT_TRUE(_sysFlag(sys::kLang, 64));  // asked for the current language
}

TEST_F(LangTest, TextsThatAreNoKeysComeBackUnchanged) {
  // This runs before dictionary(), so the entry is still empty.
  EXPECT_EQ(translate("_Frame_Path"), "_Frame_Path");  // no dictionary
  dictionary();
  EXPECT_EQ(translate("Frames Path:"), "Frames Path:");
  // Two leading underscores mean the text is not a key.
  EXPECT_EQ(translate("__Frame_Path"), "__Frame_Path");
  EXPECT_EQ(translate("_ab"), "_ab");  // three characters
}

TEST_F(LangTest, WordByWordWithTheSourceCase) {
  dictionary();
  EXPECT_EQ(translate("_Frame_Path:"), "Ruta de marcos:");
  EXPECT_EQ(translate("_FRAME_PATH"), "RUTA DE MARCOS");
  EXPECT_EQ(translate("_frame_path"), "ruta de marcos");
  EXPECT_EQ(translate("  _Site/Path"), "  Sitio/Ruta");
  // "Carpeta" already starts with a capital, so the lower-case source leaves it as it is.
  EXPECT_EQ(translate("_site.folder"), "sitio.Carpeta");  // a capital translation stays
  EXPECT_EQ(translate("_Site X"), "Sitio EQUIS");         // one letter: upper-cased
}

// The case pattern holds for every letter of the five languages, in UTF-8.
TEST_F(LangTest, CasePatternMapsAccentedLetters) {
  // Entries both with and without the underscore let the words after a separator, such as "YY" and
  // "SIZE", be found.
  EXPECT_EQ(
      _tabSet(
          tab::kErr, 13,
          bytes("\0_PAGE=página\0_TREE=árbol\0_BUILD=générer\0_SIZE=größe\0SIZE=größe\0"
                "_HEART=cœur\0_CITY=città\0_YY=ÿ\0YY=ÿ\0_ÜBER=über\0_STRASSE=straße\0_ÉTÉ=été")),
      kOk);
  const struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"_Page", "Página"},   {"_PAGE", "PÁGINA"},       {"_page", "página"},
      {"_Tree", "Árbol"},    {"_TREE", "ÁRBOL"},        {"_BUILD", "GÉNÉRER"},
      {"_Build", "Générer"}, {"_SIZE", "GRÖSSE"},       {"_HEART", "CŒUR"},
      {"_CITY", "CITTÀ"},    {"_Yy/YY", "Ÿ/Ÿ"},         {"_Über", "Über"},
      {"_Straße", "Straße"}, {"_STRASSE", "STRASSE"},   {"_Été", "Été"},
      {"_ÉTÉ", "ÉTÉ"},       {"_über/Size", "über/Größe"},
  };
  // "_SIZE" giving "GRÖSSE" shows ß becoming "SS"; "_Yy/YY" gives Ÿ both by capitalising and by
  // full upper-casing.
  for (const auto& c : cases) EXPECT_EQ(translate(c.key), c.want) << c.key;
}

TEST_F(LangTest, MissingWordShowsTheKeyWithBlanks) {
  dictionary();
  // The application name gives the log file its name, "WBlog.txt".
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WB"_s), kOk);
  // Only mask 16 is traced, so only keys without leading blanks are logged.
  _sysIntSet(sys::kTrace, 16);
  EXPECT_EQ(translate("_Frame_Title"), " Frame Title");
  // The "__" keeps the text unchanged, yet the miss is still logged.
  EXPECT_EQ(translate("_Site/Menu__Bar"), "_Site/Menu__Bar");
  EXPECT_EQ(slurp("WBlog.txt"), "LangResText: _Frame_Title\r\nLangResText: _Site/Menu__Bar\r\n");
  EXPECT_EQ(translate(" _Frame_Title"), "  Frame Title");  // leading blank: mask 32, not logged
  EXPECT_EQ(slurp("WBlog.txt").find(":  _Frame"), std::string::npos);
}

TEST_F(LangTest, FillsTheLanguageTextsFromMessage19) {
  _langFillTexts();
  // The first twelve bytes, with NULs where message 19 had ';'.
  EXPECT_EQ(text(_tabGet(tab::kApp, tab::kLangTexts)).substr(0, 12),
            std::string("NY\0,NO,YES\0J", 12));
}

TEST_F(LangTest, ShippedLanguagesAreComplete) {
  Str folder = Str::of(resourceFolder());
  for (int language = 1; language < kLangCount; ++language) {
    // 0 is kOk; on failure the error detail is printed to name the file and line.
    ASSERT_EQ(_langLoad(language, folder), 0) << language << " " << text(_errorDetailText());
    for (const MsgEntry& e : _msgBuiltinTable()) {
      Mark m = _stackMark();
      std::string english(e.text), translated = text(_msgText(e.number));
      // "Lang code" appears in the text shown for a message absent from the file, so its absence
      // means every built-in message was translated.
      EXPECT_EQ(translated.find("Lang code"), std::string::npos) << language << " " << e.number;
      // The same fields, placeholders and form syntax as the English text.
      Str en = _strMake(e.text), tr = Str::of(translated);
      EXPECT_EQ(_listCount(en, ','), _listCount(tr, ',')) << language << " " << e.number;
      for (const char* ph : {"%s", "%i", "[$]", "[$1]", "[$6]", "\t", "\r\n", "'A30'", "'S20'"}) {
        auto count = [&](const std::string& s) {
          std::size_t n = 0;
          // Each search restarts one byte after the last hit, so overlapping occurrences are
          // counted too.
          for (std::size_t i = s.find(ph); i != s.npos; i = s.find(ph, i + 1)) ++n;
          return n;
        };
        EXPECT_EQ(count(english), count(translated)) << language << " " << e.number << " " << ph;
      }
      _stackRelease(m);
    }
    EXPECT_EQ(_listCount(_msgText(0), ','), _listCount(_errorNamesEnglish(), ',') - 1);
  }
}

TEST_F(LangTest, SwitchingLanguage) {
  Str folder = Str::of(resourceFolder());
  ASSERT_EQ(_langLoad(_langIndex("de"_s), folder), 0);
  EXPECT_EQ(text(_errorName(164)), "Datei nicht gefunden");
  EXPECT_EQ(text(_errorName(189)), "Lang Files Missing");
  EXPECT_EQ(text(_errorShortText(3)), "Warnung :");
  EXPECT_EQ(_msgYesLetter(), 'J');
  EXPECT_EQ(text(_langText("_Frame_Path"_s)), "Rahmenpfad");
  // Language 0 empties both buffers, so the built-in English texts come back and keys stay
  // untranslated.
  ASSERT_EQ(_langLoad(0, folder), 0);  // English: built in
  EXPECT_EQ(text(_errorName(164)), "File Not Found");
  EXPECT_EQ(_msgYesLetter(), 'Y');
  EXPECT_EQ(text(_langText("_Frame_Path"_s)), "_Frame_Path");
}

TEST_F(LangTest, LoadFailuresKeepTheBuffers) {
  ASSERT_EQ(_langLoad(1, Str::of(resourceFolder())), 0);
  // There is no French file in dir_, so the result is kErrLangMissing with the path as the detail.
  EXPECT_EQ(_langLoad(2, Str::of(dir_)), 189);
  EXPECT_EQ(text(_errorDetailText()), dir_ + "/webloom_fr.txt");
  spit("webloom_it.txt", "# test\n[messages]\n0001 Uno\n[words]\nUNO=one\n0002 Due\n");
  EXPECT_EQ(_langLoad(4, Str::of(dir_)), 163);
  EXPECT_EQ(text(_errorDetailText()), dir_ + "/webloom_it.txt:6: expected KEY=translation");
  spit("webloom_it.txt", "0001 Uno\n");
  EXPECT_EQ(_langLoad(4, Str::of(dir_)), 163);
  EXPECT_EQ(text(_errorDetailText()), dir_ + "/webloom_it.txt:1: expected [messages] or [words]");
  // Both failed loads kept the Spanish buffers of the first load.
  EXPECT_EQ(text(_msgText(41)), "Página HTML no definida");  // still Spanish
  // Index 7 is out of range and is rejected before any file is read.
  EXPECT_EQ(_langLoad(7, Str::of(dir_)), 163);
}

TEST_F(LangTest, EscapesInLanguageFiles) {
  // The file has CRLF line ends, a tab escape and an unknown "\q" escape.
  spit("webloom_es.txt", "[messages]\r\n0110 'A','\\tB,[$]'\r\n0017 a\\r\\nb \\\\ c \\q\r\n");
  ASSERT_EQ(_langLoad(1, Str::of(dir_)), 0);
  EXPECT_EQ(text(_msgText(110)), "'A','\tB,[$]'");  // a language returns tabs whole
  EXPECT_EQ(text(_msgText(17)), "a\r\nb \\ c \\q");
  // Message 41 is absent from this file, so its placeholder text is shown.
  EXPECT_EQ(text(_msgText(41)), "Lang code 0041 not found.");
}

}  // namespace
}  // namespace wl
