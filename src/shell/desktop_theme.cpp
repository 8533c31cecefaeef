/*
 * Keeps GTK's prefer-dark setting in step with the desktop portal's colour scheme.
 * follow_desktop_theme gets the session bus asynchronously. on_session_bus then subscribes to
 * SettingChanged and reads the current value once. Both the reply and the signal go through
 * apply_color_scheme. If any step fails, GTK's settings stay as they are.
 */
#include "shell/desktop_theme.hpp"

#include <gtk/gtk.h>

#include <cstring>

namespace zvn {
namespace {

// The desktop portal's colour scheme: 1 prefers dark, 2 prefers light.
void apply_color_scheme(GVariant* value) {
  // Read replies can wrap the value in variants inside variants, so it is unwrapped down to the
  // inner value. Each reference taken here is dropped again; the caller's own reference is left
  // alone.
  GVariant* inner = value;
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    if (inner != value) g_variant_unref(inner);
    inner = next;
  }
  // Only 1 turns prefer-dark on; 2, 0 or any other number turns it off, and a value that is not a
  // uint32 changes nothing.
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 g_variant_get_uint32(inner) == 1 ? TRUE : FALSE, nullptr);
  }
  if (inner && inner != value) g_variant_unref(inner);
}

void on_portal_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The "&s" strings borrow from parameters, while "v" hands out a new reference that is released
  // below.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (std::strcmp(ns, "org.freedesktop.appearance") == 0 && std::strcmp(key, "color-scheme") == 0) {
    apply_color_scheme(value);
  }
  g_variant_unref(value);
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
  // The error is ignored: a missing portal or the 2000 ms timeout gives a null reply.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;  // no portal: GTK's own theme settings apply
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply_color_scheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) return;
  // Subscribing before the Read means a change that lands while the read is in flight is still
  // seen. The bus reference is kept for as long as the subscription lives.
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
                                     "SettingChanged", "/org/freedesktop/portal/desktop", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting_changed, nullptr, nullptr);
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_portal_read, nullptr);
  // The connection stays open for the signal subscription.
}

}  // namespace

void follow_desktop_theme() {
  // Without a session bus there is nothing to follow.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  // The lookup is asynchronous, so start-up does not wait on D-Bus.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, nullptr);
}

}  // namespace zvn
