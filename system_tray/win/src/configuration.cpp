/*
 * Holds the tray's shared settings behind a reader-writer lock that the object itself provides.
 * Getters take a reader lock and return copies; setters take a writer lock.
 */
#include "quor/system_tray/configuration.h"

namespace quor::system_tray {

using ::utils::threading::ReaderLockGuard;
using ::utils::threading::WriterLockGuard;

std::string configuration::get_title() const {
    ReaderLockGuard lock(*this);
    // Returns a copy, so the text stays valid even if a later set_title replaces it.
    return title_;
}

void configuration::set_title(std::string title) {
    // The old text is released after the lock, so a long string's free does
    // not hold readers up.
    {
        WriterLockGuard lock(*this);
        // Swapping leaves the old text in the parameter, whose destructor frees it after the block
        // has ended and the lock is released.
        title_.swap(title);
    }
}

// Uses the same copy-under-reader-lock pattern as get_title.
std::string configuration::get_language() const {
    ReaderLockGuard lock(*this);
    return language_;
}

void configuration::set_language(std::string language) {
    {
        WriterLockGuard lock(*this);
        language_.swap(language);
    }
}

void configuration::set_sentry_opt_in(bool value) {
    WriterLockGuard lock(*this);
    sentry_opt_in_ = value;
}

bool configuration::is_zr_enabled() const {
    ReaderLockGuard lock(*this);
    return zr_enabled_;
}

void configuration::set_zr_enabled(bool value) {
    WriterLockGuard lock(*this);
    zr_enabled_ = value;
}

bool configuration::is_zr_tab_visible() const {
    ReaderLockGuard lock(*this);
    return zr_tab_visible_;
}

void configuration::set_zr_tab_visible(bool value) {
    WriterLockGuard lock(*this);
    zr_tab_visible_ = value;
}

}  // namespace quor::system_tray
