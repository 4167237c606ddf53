#pragma once

// The main window's registry of the elements it made for the agent's tray
// description (controls, status badges, device buttons, list buttons, list
// headers, list items), each under a string id, so that a later update of the
// same id finds the element again instead of making a second one.
//
// Ids are compared byte for byte; the empty id is never valid and is refused
// with an info line. Removing an entry drops only the registry's reference:
// the element stays wherever it sits in the visual tree.
//
// The builders reuse elements in one fixed pattern, so that an element placed
// in one view is never moved into another:
//
//   controls.removeIfAttached(id);             // placed somewhere: forget it
//   auto element = controls.getControl(id);
//   if (!element) element = createControl(...);  // registers a fresh one
//   if (element && !element->Parent()) panel->Children().Append(element);
//
// The registry also knows which ids the agent's current description names,
// so that what partial updates make beside it can be bounded and what the
// description no longer names can go:
//
//   controls.beginDescription();   // every id looked up or stored from here on is named
//   ... build and update the views ...
//   controls.endDescription();     // forgets what it did not name and sits nowhere
//   ...
//   controls.isNamed(id);          // a partial update's id
//   controls.unnamedCount();       // elements stored since for ids it did not name
//
// UI thread only; no locks.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "xui/element.h"

namespace quor::system_tray::win {

class ControlManager {
public:
    using Element = std::shared_ptr<xui::FrameworkElement>;

    // What the typed lookups log at error level for an element of another
    // type when the caller names no text of its own; "%s" is the id.
    static constexpr std::string_view kDefaultCastError = "Could not cast control: %s, unexpected type.";

    // Stores `element` under `id`, replacing what was stored there. An empty
    // id logs "Cannot add control with no ID!" and stores nothing.
    void addControl(const std::string& id, Element element);

    // The element stored under `id`, or empty when nothing is. An empty id
    // logs "Cannot get control with no ID!".
    Element getControl(const std::string& id) const;

    // Typed lookup: the element stored under `id` as a T (a control class or
    // any layer element), or empty. Nothing stored gives empty without a line
    // (the caller decides whether that is worth one); an element of another
    // type is logged at error level with `castError`, where "%s" stands for
    // the id, and gives empty. Never throws.
    template <class T>
    std::shared_ptr<T> getControl(const std::string& id, std::string_view castError = kDefaultCastError) const {
        return cast<T>(getControl(id), id, castError);
    }

    // The cast step on its own, for an element already in hand (one just
    // made, for example): `element` as a T. An empty element gives empty
    // without a line; one of another type logs `castError` ("%s" = `id`) at
    // error level and gives empty.
    template <class T>
    static std::shared_ptr<T> cast(const Element& element, const std::string& id,
                                   std::string_view castError = kDefaultCastError) {
        if (!element) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(element);
        if (!typed) logCastError(castError, id);
        return typed;
    }

    // Forgets `id`; logs "Control removed: %s." also when nothing was stored.
    // An empty id logs "Cannot remove control with no ID!".
    void removeControl(const std::string& id);

    // Forgets `id` when its element sits in the visual tree (has a parent); a
    // registered element without a parent stays registered for reuse.
    void removeIfAttached(const std::string& id);
    // The other way round: forgets `id` when its element sits nowhere (the
    // view that showed it has gone). Not a lookup: a description applied
    // meanwhile does not count the id as named by it.
    void removeIfDetached(const std::string& id);

    // How many ids are registered.
    std::size_t size() const { return controls_.size(); }

    // Starts applying a description: the ids of the last one are no longer
    // named, and every id looked up or stored until endDescription is.
    void beginDescription();
    // Ends it: forgets every element whose id it did not name and that sits
    // in no view any more (an element freed here can free others that sat
    // in it, which go too); elements still placed stay registered. Returns
    // how many were forgotten.
    std::size_t endDescription();
    // The same in steps, for a caller that lets the elements go a few at a
    // time: finishDescription ends the recording; takeUnnamedDetached takes
    // the elements out that endDescription would forget now and hands them
    // over instead of freeing them. What sits in one of them is taken by a
    // later call, once the caller has let it go.
    void finishDescription();
    std::vector<Element> takeUnnamedDetached();
    // Takes out, the same way, the elements that sit nowhere and whose ids
    // are not in `keep` (what a description about to be applied can name),
    // so that they go before it is built.
    std::vector<Element> takeDetachedExcept(const std::unordered_set<std::string>& keep);
    // Whether a description is being applied.
    bool describing() const { return describing_; }
    // Whether the current description named `id` (looked it up or stored it
    // while it was applied).
    bool isNamed(const std::string& id) const { return named_.count(id) != 0; }
    // How many registered ids were stored since the description was applied
    // for ids that it does not name (what partial updates made beside it).
    std::size_t unnamedCount() const { return unnamed_.size(); }

private:
    static void logCastError(std::string_view castError, const std::string& id);
    // Takes out the elements that sit nowhere and whose ids `kept` refuses.
    template <class Kept>
    std::vector<Element> takeDetached(const Kept& kept);
    // While a description is applied: `id` is named by it.
    void markNamed(const std::string& id) const {
        if (describing_) named_.insert(id);
    }

    std::unordered_map<std::string, Element> controls_;
    // The ids the current description named (recorded by lookups too, hence
    // mutable), and the registered ids stored since for ids it did not name.
    mutable std::unordered_set<std::string> named_;
    std::unordered_set<std::string> unnamed_;
    bool describing_ = false;
};

}  // namespace quor::system_tray::win
