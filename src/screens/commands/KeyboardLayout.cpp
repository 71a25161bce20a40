/*
 * Finds the plain ASCII character a key gives by searching the X11 keymap, layout by layout. The
 * keymap is read at the first lookup and kept in one static state, which forget() empties so that
 * the next lookup reads it again. In a build without xkbcommon both functions are stubs and no key
 * is known.
 */
#include "screens/commands/KeyboardLayout.h"

#include <QGuiApplication>

#ifdef SONARK_HAVE_XKB
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
#endif

#include <memory>

namespace sonark::KeyboardLayout {

#ifdef SONARK_HAVE_XKB
namespace {

struct KeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct ContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;

struct Held {
    // Set after a failed read too: a null keymap with this true means none could be had, and later
    // lookups do not try again until forget().
    bool read = false;
    Keymap keymap;
};

Held& held() {
    static Held state;
    return state;
}

Keymap readKeymap() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return nullptr;
    // The extension has to be set up on the connection before the device and keymap calls. The
    // connection is Qt's and is not closed here.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    // The keymap keeps its own reference to the context, so this one can be released on return.
    const std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return nullptr;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return nullptr;
    return Keymap(xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

}  // namespace

std::optional<QString> latinLetter(quint32 keycode) {
    Held& state = held();
    if (!state.read) {
        state.keymap = readKeymap();
        state.read = true;
    }
    if (!state.keymap) return std::nullopt;
    xkb_keymap* keymap = state.keymap.get();
    if (keycode < xkb_keymap_min_keycode(keymap) || keycode > xkb_keymap_max_keycode(keymap)) return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
        if (count != 1) continue;
        // With a Russian layout before a US one, ф is 0x444 and is passed over, then a is 0x61 and
        // is returned. A keysym without a character gives 0.
        const uint32_t code = xkb_keysym_to_utf32(syms[0]);
        // The first layout on which the key types an ASCII letter or digit.
        if (code > 0x20 && code < 0x7F) return QString(QChar(char16_t(code))).toLower();
    }
    return std::nullopt;
}

void forget() {
    held().keymap.reset();
    held().read = false;
}

#else

std::optional<QString> latinLetter(quint32) { return std::nullopt; }
void forget() {}

#endif

}  // namespace sonark::KeyboardLayout
