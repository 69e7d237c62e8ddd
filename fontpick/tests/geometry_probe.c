/* Test helper: a GTK module (GTK_MODULES=...) that reports where the font
 * dialog's OK and Cancel buttons are on the screen, so the tests can point
 * at them as a person would. It writes "ok X Y W H" and "cancel X Y W H"
 * to the file named by FONTPICK_PROBE_FILE once the dialog is on screen,
 * and "window XID" for its X window;
 * with FONTPICK_PROBE_FOCUS=ok it also gives OK the keyboard focus. */
#include <glib/gstdio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>

static GtkFontSelectionDialog *
find_dialog (void)
{
  GList *toplevels = gtk_window_list_toplevels ();
  GtkFontSelectionDialog *found = NULL;

  for (GList *l = toplevels; l != NULL; l = l->next)
    if (GTK_IS_FONT_SELECTION_DIALOG (l->data) && gtk_widget_get_mapped (l->data))
      found = l->data;
  g_list_free (toplevels);
  return found;
}

static gchar *
describe (const char *name, GtkWidget *button)
{
  gint x = 0, y = 0;
  GtkAllocation a;

  gtk_widget_get_allocation (button, &a);
  gdk_window_get_origin (gtk_widget_get_window (button), &x, &y);
  /* A button has no window of its own: its allocation is in its parent's. */
  return g_strdup_printf ("%s %d %d %d %d\n", name, x + a.x, y + a.y, a.width, a.height);
}

static gboolean
report (gpointer unused)
{
  GtkFontSelectionDialog *dialog = find_dialog ();
  GtkWidget *ok, *cancel;
  gchar *text, *ok_line, *cancel_line, *window_line, *tmp;
  const char *path = g_getenv ("FONTPICK_PROBE_FILE");

  (void) unused;
  if (dialog == NULL || path == NULL)
    return G_SOURCE_CONTINUE;
  ok = gtk_font_selection_dialog_get_ok_button (dialog);
  cancel = gtk_font_selection_dialog_get_cancel_button (dialog);
  if (!gtk_widget_get_mapped (ok) || !gtk_widget_get_mapped (cancel))
    return G_SOURCE_CONTINUE;
  if (g_strcmp0 (g_getenv ("FONTPICK_PROBE_FOCUS"), "ok") == 0)
    gtk_widget_grab_focus (ok);
  ok_line = describe ("ok", ok);
  cancel_line = describe ("cancel", cancel);
  window_line = g_strdup_printf ("window %lu\n", (unsigned long) GDK_WINDOW_XID (gtk_widget_get_window (GTK_WIDGET (dialog))));
  text = g_strconcat (ok_line, cancel_line, window_line, NULL);
  tmp = g_strconcat (path, ".tmp", NULL);
  g_file_set_contents (tmp, text, -1, NULL);
  g_rename (tmp, path);
  g_free (tmp);
  g_free (text);
  g_free (ok_line);
  g_free (cancel_line);
  g_free (window_line);
  return G_SOURCE_REMOVE;
}

G_MODULE_EXPORT void gtk_module_init (gint *argc, gchar ***argv);

G_MODULE_EXPORT void
gtk_module_init (gint *argc, gchar ***argv)
{
  (void) argc;
  (void) argv;
  g_timeout_add (50, report, NULL);
}
