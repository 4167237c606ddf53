/*
 * Unit tests for the localized string table returned by localizedStrings() and for the
 * getLocalizedString lookup. The table maps each language tag to a set of texts keyed by
 * StringKey. The tests check the table's shape, that short tags share their long tag's texts, and
 * the exact bytes returned for sampled keys. They also check that unknown tags fall back to the
 * "en" texts, that keys outside the enumeration give an empty text, and that lookups leave the
 * table's size unchanged.
 */
#include "quor/localisation/localized_strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using quor::system_tray::getLocalizedString;
using quor::system_tray::localizedStrings;
using quor::system_tray::StringKey;

// Characters that are easy to lose, written here as their UTF-8 bytes.
#define NBSP "\xC2\xA0"            // U+00A0 no-break space
#define ELLIPSIS "\xE2\x80\xA6"    // U+2026 horizontal ellipsis
// Macros are spliced in as separate literals because a hex escape keeps consuming hex digits:
// writing "\xE2\x80\x99actionnement" inline would read \x99a as one escape and corrupt the text.
#define RSQUO "\xE2\x80\x99"       // U+2019 right single quotation mark
#define FW_QUESTION "\xEF\xBC\x9F" // U+FF1F full-width question mark
#define FW_COLON "\xEF\xBC\x9A"    // U+FF1A full-width colon
#define FW_COMMA "\xEF\xBC\x8C"    // U+FF0C full-width comma

// The 20 languages: long tag, short tag (empty when there is none).
const std::vector<std::pair<std::string, std::string>> kLanguageTags = {
    {"cs-CZ", "cs"}, {"da-DK", "da"}, {"de-DE", "de"}, {"en-US", "en"}, {"es-ES", "es"},
    {"fi-FI", "fi"}, {"fr-FR", "fr"}, {"hu-HU", "hu"}, {"it-IT", "it"}, {"ja-JP", "ja"},
    {"ko-KR", "ko"}, {"nb-NO", "nb"}, {"nl-NL", "nl"}, {"pl-PL", "pl"}, {"pt-BR", "pt"},
    {"ru-RU", "ru"}, {"sv-SE", "sv"}, {"tr-TR", "tr"}, {"zh-CN", "zh"}, {"zh-TW", ""},
};

// The cast accepts any int32, including values with no enumerator such as -1 or 99, so tests can
// probe out-of-range keys.
StringKey keyOf(std::int32_t value) { return static_cast<StringKey>(value); }

// Each byte becomes two uppercase hex digits and a space, e.g. "é" gives "C3 A9 ", so a failure
// shows a no-break space (C2 A0) apart from a plain space (20).
std::string hexOf(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // The byte is read as unsigned so that bytes above 0x7F give indices 8 to 15 from c >> 4 rather
  // than a negative index.
  for (const unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
    hex += ' ';
  }
  return hex;
}

TEST(LocalizedStringsTable, HoldsThirtyThreeTextsUnderEachOfThirtyNineTags) {
  std::set<std::string> expectedTags;
  for (const auto& [longTag, shortTag] : kLanguageTags) {
    expectedTags.insert(longTag);
    if (!shortTag.empty()) {
      expectedTags.insert(shortTag);
    }
  }
  // Nineteen long tags bring a short tag and all twenty bring a long one, giving 19 + 20 = 39,
  // since zh-TW has no short tag.
  ASSERT_EQ(expectedTags.size(), 39u);

  std::set<std::string> tags;
  for (const auto& [tag, texts] : localizedStrings()) {
    tags.insert(tag);
    ASSERT_EQ(texts.size(), quor::system_tray::kStringKeyCount) << tag;
    // Keys must appear in ascending order starting at 0 with no gaps, so the n-th entry of every
    // language holds key n.
    std::int32_t expectedKey = 0;
    for (const auto& [key, text] : texts) {
      EXPECT_EQ(key, keyOf(expectedKey++)) << tag;
      EXPECT_FALSE(text.empty()) << tag << " key " << static_cast<std::int32_t>(key);
    }
  }
  // Comparing whole sets catches both missing tags and extra tags that are not in kLanguageTags.
  EXPECT_EQ(tags, expectedTags);
}

TEST(LocalizedStringsTable, ShortTagsHoldTheTextsOfTheirLongTags) {
  const auto& table = localizedStrings();
  for (const auto& [longTag, shortTag] : kLanguageTags) {
    if (shortTag.empty()) {
      continue;
    }
    // Presence is checked first so that a missing tag fails with its name instead of at() throwing
    // out_of_range.
    ASSERT_TRUE(table.count(longTag) && table.count(shortTag)) << longTag;
    EXPECT_EQ(table.at(longTag), table.at(shortTag)) << longTag << " / " << shortTag;
  }
  // "zh" is Simplified Chinese; Traditional Chinese has its long tag only.
  EXPECT_NE(table.at("zh"), table.at("zh-TW"));
  // Each language really has its own texts (no set copied from another).
  std::set<std::string> prompts;
  // One sample key per long tag: twenty distinct prompts for twenty tags means no two languages
  // share that text.
  for (const auto& [longTag, shortTag] : kLanguageTags) {
    prompts.insert(table.at(longTag).at(StringKey::LOCK_FEEL_PROMPT));
  }
  EXPECT_EQ(prompts.size(), kLanguageTags.size());
}

TEST(GetLocalizedString, ReturnsTheStoredBytesOfEachLanguage) {
  struct Case {
    std::string longTag;
    StringKey key;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"cs-CZ", StringKey::AUDIO_MIXING, "SMĚŠOVÁNÍ ZVUKU"},
      {"cs-CZ", StringKey::MORE_SETTINGS, "Další nastavení..."},
      {"da-DK", StringKey::CONNECTION_WIRELESS, "TRÅDLØS FORBINDELSE"},
      {"da-DK", StringKey::MORE_SETTINGS, "Flere indstillinger ..."},
      {"de-DE", StringKey::CLOSE_APP, "Pylon schließen"},
      {"de-DE", StringKey::BATTERY, "Batterie/Akku"},
      {"en-US", StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
      {"en-US", StringKey::ANALOG_CONFLICT_MESSAGE,
       "This keyboard has detected analog settings on galvanic switches.Analog features will not "
       "function."},
      {"en-US", StringKey::KEEP_CURRENT_DPI, "Keep current DPI: {DPI_VALUE}?"},
      {"en-US", StringKey::MORE_SETTINGS, "More Settings..."},
      {"es-ES", StringKey::KEEP_CURRENT_DPI, "¿Mantener el DPI actual: {DPI_VALUE}?"},
      {"es-ES", StringKey::CONNECTION_BLE, "BLUETOOTH DE BAJO CONSUMO"},
      {"fi-FI", StringKey::MORE_SETTINGS, "Lisää asetuksia" ELLIPSIS},
      {"fi-FI", StringKey::OFF, "Poissa päältä"},
      {"fr-FR", StringKey::APPLICATION_NAME, "Application Quorvane" NBSP "Pylon"},
      {"fr-FR", StringKey::KEEP_CURRENT_DPI, "Conserver le DPI actuel" NBSP ": {DPI_VALUE}" NBSP "?"},
      {"fr-FR", StringKey::LOCK_FEEL_PROMPT,
       "Verrouiller les réglages pour éviter les changements de sensibilité et les retards après "
       "la sortie de veille ou au démarrage" NBSP "?"},
      {"fr-FR", StringKey::ACTUATION_POINT, "Point d" RSQUO "actionnement"},
      {"hu-HU", StringKey::KEEP_CURRENT_DPI, "Maradjon a jelenlegi {DPI_VALUE} DPI?"},
      {"hu-HU", StringKey::ANALOG_CONFLICT_TITLE, "Ütközés észlelve az analóg kapcsolóknál"},
      {"it-IT", StringKey::LOCK_FEEL_PROMPT,
       "Bloccare la sensibilità per evitare che cambi e ci sia un ritardo dopo la riattivazione o "
       "l" RSQUO "avvio?"},
      {"it-IT", StringKey::ON, "On"},
      {"ja-JP", StringKey::PRODUCT_NAME_A, "Quorvale Pylon"},
      {"ja-JP", StringKey::KEEP_CURRENT_DPI, "現在のDPI {DPI_VALUE} を維持しますか" FW_QUESTION},
      {"ko-KR", StringKey::KEEP_CURRENT_DPI, "현재 DPI({DPI_VALUE})를 유지하시겠습니까?"},
      {"ko-KR", StringKey::CONNECTION_BLE, "BLUETOOTH 저에너지"},
      {"nb-NO", StringKey::KEEP_CURRENT_DPI, "Vil du beholde gjeldende PPT: {DPI_VALUE}?"},
      {"nb-NO", StringKey::ON, "På"},
      {"nl-NL", StringKey::ACTUATION_POINT, "Activeringspunt:"},
      {"nl-NL", StringKey::CLOSE_APP, "Sluit Pylon"},
      {"pl-PL", StringKey::MORE_SETTINGS, "Więcej ustawień" ELLIPSIS},
      {"pl-PL", StringKey::ON, "Wł."},
      {"pt-BR", StringKey::AUDIO_MIXING, "MIXAGEM DE ÁUDIO"},
      {"pt-BR", StringKey::NOT_NOW, "Agora não"},
      {"ru-RU", StringKey::PRODUCT_NAME_A, "Quorvane" NBSP "Pylon"},
      {"ru-RU", StringKey::APPLICATION_NAME, "Приложение Quorvane" NBSP "Pylon"},
      {"ru-RU", StringKey::CONNECTION_USB, "USB-РАЗЪЕМ"},
      {"sv-SE", StringKey::CONNECTION_BLE, "BLUETOOTH-LÅGENERGI"},
      {"sv-SE", StringKey::MORE_SETTINGS, "Fler inställningar ..."},
      {"tr-TR", StringKey::LAUNCH_APP, "Pylon" RSQUO "ı Başlat"},
      {"tr-TR", StringKey::CLOSE_APP, "Pylon'ı kapat"},
      {"tr-TR", StringKey::KEEP_CURRENT_DPI, "Geçerli DPI'yı koru: {DPI_VALUE}?"},
      {"zh-CN", StringKey::KEEP_CURRENT_DPI, "保持当前 DPI" FW_COLON "{DPI_VALUE}" FW_QUESTION},
      {"zh-CN", StringKey::CONNECTION_BLUETOOTH, "蓝牙"},
      {"zh-TW", StringKey::MORE_SETTINGS, "更多設定" ELLIPSIS},
      {"zh-TW", StringKey::LOCK_FEEL_PROMPT,
       "要鎖定您的手感" FW_COMMA "避免在喚醒或啟動後發生靈敏度變動與延遲嗎" FW_QUESTION},
  };
  // Comparing hex dumps makes invisible differences visible, and the streamed message still prints
  // the returned text for reading.
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(getLocalizedString(c.key, c.longTag)), hexOf(c.expected))
        << c.longTag << " key " << static_cast<std::int32_t>(c.key) << ": \""
        << getLocalizedString(c.key, c.longTag) << "\"";
  }
  // Every language is sampled.
  std::set<std::string> sampled;
  for (const auto& c : cases) {
    sampled.insert(c.longTag);
  }
  // Each of the twenty long tags must appear in at least one case.
  EXPECT_EQ(sampled.size(), kLanguageTags.size());
}

TEST(GetLocalizedString, TagsOutsideTheTableGetTheEnglishTexts) {
  // Tag matching is exact and byte-wise, so differences in case, separator, region, script,
  // surrounding whitespace, an embedded NUL or a trailing newline all miss the table.
  const std::vector<std::string> tags = {
      "",
      "xx",
      "EN-us",
      "DE",
      "de-de",
      "de_DE",
      "de-AT",
      "pt-PT",
      "es-MX",
      "en-GB",
      "zh-HK",
      "zh-Hant",
      "de ",
      " de",
      std::string("de\0", 3),  // compared as bytes, not as a C string
      "de-DE\n",
  };
  const auto& table = localizedStrings();
  // This confirms that "en" holds English before it is used as the reference for every fallback
  // comparison.
  ASSERT_EQ(getLocalizedString(StringKey::CLOSE_APP, "en"), "Close Pylon");
  for (const std::string& tag : tags) {
    // 0 to 32 covers the 33 keys in the enumeration.
    for (std::int32_t key = 0; key <= 32; ++key) {
      EXPECT_EQ(getLocalizedString(keyOf(key), tag), table.at("en").at(keyOf(key)))
          << "tag \"" << tag << "\" (" << tag.size() << " bytes), key " << key;
    }
  }
}

TEST(GetLocalizedString, TagsInTheTableGetTheirOwnTexts) {
  const auto& table = localizedStrings();
  for (const auto& [tag, texts] : table) {
    for (const auto& [key, text] : texts) {
      EXPECT_EQ(getLocalizedString(key, tag), text) << tag;
    }
  }
  // A direct German-versus-English check, so this test cannot pass just because every tag fell
  // back to "en".
  EXPECT_NE(getLocalizedString(StringKey::CLOSE_APP, "de"),
            getLocalizedString(StringKey::CLOSE_APP, "en"));
}

TEST(GetLocalizedString, KeysOutsideTheEnumerationGiveAnEmptyText) {
  // -1 and 33 sit just outside the valid range 0 to 32, and the int32 extremes test the far ends.
  const std::vector<std::int32_t> keys = {-1, 33, 34, 1000, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()};
  // The list mixes known and unknown tags, so the empty result must hold even when the lookup
  // falls back to "en".
  const std::vector<std::string> tags = {"en", "en-US", "de", "zh-TW", "xx", ""};
  for (const std::int32_t key : keys) {
    for (const std::string& tag : tags) {
      EXPECT_EQ(getLocalizedString(keyOf(key), tag), "") << "key " << key << ", tag " << tag;
    }
  }
}

TEST(GetLocalizedString, LookupsNeverAddToTheTable) {
  const auto& table = localizedStrings();
  const std::size_t tagsBefore = table.size();
  // These are unknown tags, and key 99 is an unknown key; if a lookup inserted entries for either,
  // the counts checked below would change.
  for (const std::string tag : {"xx", "", "de-AT", "EN-us"}) {
    (void)getLocalizedString(StringKey::QUIT, tag);
    (void)getLocalizedString(keyOf(99), tag);
    EXPECT_EQ(table.count(tag), 0u) << tag;
  }
  (void)getLocalizedString(keyOf(-7), "de");
  EXPECT_EQ(table.size(), tagsBefore);
  for (const auto& [tag, texts] : table) {
    // Every tag must still hold exactly kStringKeyCount texts, so no stray key was added by the
    // out-of-range lookups.
    EXPECT_EQ(texts.size(), quor::system_tray::kStringKeyCount) << tag;
  }
}

}  // namespace
