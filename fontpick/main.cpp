// fontpick: shows the toolkit's font selection dialog and prints the font
// the user confirms with OK.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <memory>

#include "preset.h"

GtkWidget* dialog;

namespace {

// A button acts on the release of the mouse button over it. The release
// goes to the button that received the press, with the pointer's place in
// that button's window: a person who moves off the button before letting
// go has taken the click back.
bool released_over(GtkWidget* button, GdkEvent* event) {
  if (event->type != GDK_BUTTON_RELEASE) return true;
  const GdkEventButton& release = event->button;
  return release.x >= 0 && release.y >= 0 && release.x < button->allocation.width &&
         release.y < button->allocation.height;
}

// Selects the font NAME stands for. A Pango description passes as it is
// (given the default size when it names none, rather than a size of 0); an
// X core font name becomes the nearest description, and one the X server
// does not know is said so.
void preset(GtkFontSelectionDialog* fontsel, const char* name) {
  // The font the dialog opens at when none is preset.
  std::unique_ptr<gchar, decltype(&g_free)> default_font(gtk_font_selection_dialog_get_font_name(fontsel), g_free);
  const auto description =
      preset_description(name, gtk_widget_get_pango_context(GTK_WIDGET(fontsel)),
                         GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), default_font.get());
  if (!description) {
    std::fprintf(stderr, "fontpick: X font name not found: %s\n", name);
    return;
  }
  gtk_font_selection_dialog_set_font_name(fontsel, description->c_str());
}

}  // namespace

// Releasing the mouse button on OK: the chosen font's name, then exit.
static gint ok(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (!released_over(widget, event)) return FALSE;
  gchar* name = gtk_font_selection_dialog_get_font_name(GTK_FONT_SELECTION_DIALOG(dialog));
  // With nothing selected there is no name: print nothing. A name that
  // does not reach the reader (a full disk, a closed pipe) must not pass
  // for a choice made, nor for Cancel.
  const bool written = name == nullptr || std::puts(name) >= 0;
  gtk_exit(written && std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
  return TRUE;
}

// Cancel, or the window closed: exit without output.
static gint end(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (!released_over(widget, event)) return FALSE;
  gtk_exit(0);
  return TRUE;
}

int main(int argc, char* argv[]) {
  gtk_init(&argc, &argv);
  // A closed pipe is a failed write, reported by the exit status.
  signal(SIGPIPE, SIG_IGN);
  dialog = gtk_font_selection_dialog_new("QOVA font");
  GtkFontSelectionDialog* fontsel = GTK_FONT_SELECTION_DIALOG(dialog);
  if (argc > 1) preset(fontsel, argv[1]);
  gtk_widget_show(dialog);
  // Mouse-button releases only: keyboard activation of the buttons emits
  // their click signal, which stays unconnected.
  gtk_signal_connect(GTK_OBJECT(gtk_font_selection_dialog_get_ok_button(fontsel)), "button-release-event",
                     GTK_SIGNAL_FUNC(ok), nullptr);
  gtk_signal_connect(GTK_OBJECT(gtk_font_selection_dialog_get_cancel_button(fontsel)), "button-release-event",
                     GTK_SIGNAL_FUNC(end), nullptr);
  gtk_signal_connect(GTK_OBJECT(dialog), "delete-event", GTK_SIGNAL_FUNC(end), nullptr);
  gtk_main();
  return 0;
}
