/* fontpick: shows the toolkit's font selection dialog and prints the font
 * the user confirms with OK. */
#include <stdio.h>

#include <gtk/gtk.h>

GtkWidget *dialog;

/* Releasing the mouse button on OK: the chosen font's name, then exit. */
static gint
ok (GtkWidget *widget, GdkEvent *event, gpointer data)
{
  gchar *name = gtk_font_selection_dialog_get_font_name (GTK_FONT_SELECTION_DIALOG (dialog));

  (void) widget;
  (void) event;
  (void) data;
  /* With nothing selected there is no name: print nothing. */
  if (name != NULL)
    puts (name);
  gtk_exit (0);
  return TRUE;
}

/* Cancel, or the window closed: exit without output. */
static gint
end (GtkWidget *widget, GdkEvent *event, gpointer data)
{
  (void) widget;
  (void) event;
  (void) data;
  gtk_exit (0);
  return TRUE;
}

int
main (int argc, char *argv[])
{
  GtkFontSelectionDialog *fontsel;

  gtk_init (&argc, &argv);
  dialog = gtk_font_selection_dialog_new ("QOVA font");
  fontsel = GTK_FONT_SELECTION_DIALOG (dialog);
  if (argc > 1)
    gtk_font_selection_dialog_set_font_name (fontsel, argv[1]);
  gtk_widget_show (dialog);
  /* Mouse-button releases only: keyboard activation of the buttons emits
   * their click signal, which stays unconnected. */
  gtk_signal_connect (GTK_OBJECT (gtk_font_selection_dialog_get_ok_button (fontsel)),
                      "button-release-event", GTK_SIGNAL_FUNC (ok), NULL);
  gtk_signal_connect (GTK_OBJECT (gtk_font_selection_dialog_get_cancel_button (fontsel)),
                      "button-release-event", GTK_SIGNAL_FUNC (end), NULL);
  gtk_signal_connect (GTK_OBJECT (dialog), "delete-event", GTK_SIGNAL_FUNC (end), NULL);
  gtk_main ();
  return 0;
}
