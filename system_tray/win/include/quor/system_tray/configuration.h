#pragma once

// The process-wide record of what the agent's tray description sets: the
// display title, the UI language, the privacy opt-in and the two ZR flags.
//
//   singleton<configuration>::create_instance();          // the application, first
//   if (auto* config = singleton<configuration>::instance())
//       window.Title(utf8ToUtf16(config->get_title()));
//   singleton<configuration>::destroy_instance();         // the application, last
//
// Every getter and setter copies one field under the object's own
// reader/writer lock (readers shared, writers exclusive), so each is atomic on
// its own; a caller that needs two fields reads them one after the other.
//
// Lock order: whoever holds another lock while reading here (the tray icon's
// upkeep holds the icon's lock while it reads the title) takes that lock
// first. This class never calls out while it holds its own lock, so it can
// never take part in the opposite order.
//
// The setters store what they are given. Which fields of a tray description
// are written (a title or language only when not empty, the ZR flags only
// while their feature flag is on) is the business of the handler of the tray
// description.

#include <string>

#include "quor/util/singleton.h"
#include "utils/threading.h"

namespace quor::system_tray {

class configuration : public util::singleton<configuration>, public ::utils::threading::RWLock {
public:
    // Title before any tray description arrives.
    static constexpr const char* default_title = "Pylon";
    // Language tag before any tray description arrives.
    static constexpr const char* default_language = "en";

    ~configuration() override = default;

    std::string get_title() const;
    void set_title(std::string title);

    std::string get_language() const;
    void set_language(std::string language);

    // Stored only: nothing in the tray reads the consent flag back.
    void set_sentry_opt_in(bool value);

    bool is_zr_enabled() const;
    void set_zr_enabled(bool value);

    bool is_zr_tab_visible() const;
    void set_zr_tab_visible(bool value);

private:
    friend class util::singleton<configuration>;
    configuration() = default;

    std::string title_ = default_title;
    std::string language_ = default_language;
    bool sentry_opt_in_ = false;
    bool zr_enabled_ = false;
    bool zr_tab_visible_ = false;
};

}  // namespace quor::system_tray
