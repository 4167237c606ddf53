#pragma once

// The tray's own fixed UI texts (button captions, status captions, badge
// texts) in every language the suite ships, compiled into the program.
//
// Texts are addressed by a StringKey and a language tag. The tag is compared
// byte for byte with the tags of the table: there is no matching by language
// alone, by region, by letter case or by separator. A tag the table lacks, or
// a language that lacks a key, gets the English text; a key outside the
// enumeration gets an empty text. Texts come back exactly as stored, UTF-8,
// placeholders such as "{DPI_VALUE}" unreplaced.
//
// The table is built once, before main() runs, and never written afterwards,
// so lookups need no lock; a lookup never adds anything to the table.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace quor::system_tray {

enum class StringKey : std::int32_t {
  PRODUCT_NAME_A = 0,
  PRODUCT_NAME_B = 1,
  APPLICATION_NAME = 2,
  AUDIO_MIXING = 3,
  BATTERY = 4,
  FKC = 5,
  ON = 6,
  OFF = 7,
  REPORT_RATE = 8,
  ANALOG_CONFLICT_MESSAGE = 9,
  ANALOG_CONFLICT_TITLE = 10,
  CLOSE_APP = 11,
  CONNECTION = 12,
  CONNECTION_USB = 13,
  CONNECTION_WIRELESS = 14,
  CONNECTION_STRIDELINK = 15,
  CONNECTION_BLUETOOTH = 16,
  CONNECTION_BLE = 17,
  MORE_SETTINGS = 18,
  LAUNCH_APP = 19,
  DEVICES = 20,
  GAMES = 21,
  COMMUNITY = 22,
  PROFILES = 23,
  QUIT = 24,
  KEEP_CURRENT_DPI = 25,
  LOCK_FEEL_PROMPT = 26,
  SURE = 27,
  NOT_NOW = 28,
  ACTUATION_POINT = 29,
  RAPID_TRIGGER = 30,
  BINDING_FEATURES = 31,
  MULTI_ACTION = 32,
};

inline constexpr std::size_t kStringKeyCount = 33;

// The texts of one language, one per key.
using TextSet = std::map<StringKey, std::string>;

// Language tag (UTF-8, case-sensitive) to that language's texts. Each
// language appears under a long tag ("de-DE") and, except Traditional Chinese,
// a short one ("de") holding equal texts; "zh" is Simplified Chinese.
using LocalizedStrings = std::map<std::string, TextSet>;

// The compiled-in table, read-only. Users look texts up with
// getLocalizedString rather than reaching into it.
const LocalizedStrings& localizedStrings();

// The text of `key` in `language`, else the English text of `key`, else an
// empty text. Never reports or logs anything.
std::string getLocalizedString(const StringKey& key, const std::string& language);

}  // namespace quor::system_tray
