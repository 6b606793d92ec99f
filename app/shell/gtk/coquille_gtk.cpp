#include "coquille_gtk.h"

#include <glib-unix.h>
#include <csignal>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assertions_cps.h"
#include "cp1252.h"
#include "a_propos.h"
#include "application.h"
#include "chemins.h"
#include "coquille.h"
#include "dessin.h"
#include "dialogue_web.h"
#include "dossier_application.h"
#include "fenetre_principale.h"
#include "menu.h"
#include "moniteur_clavier.h"
#include "panneaux.h"
#include "peintre_cairo.h"
#include "profils.h"
#include "ressources.h"
#include "retour_dialogue.h"
#include "services_installables.h"
#include "tables_natives.h"
#include "traces.h"

namespace thelvane::coquille {
namespace {

constexpr int kAnimationX = 738;
constexpr int kAnimationY = 529;
constexpr int kAnimationLargeur = 60;
constexpr int kAnimationHauteur = 69;
constexpr int kTailleBoutonFermer = 50;
constexpr int32_t kOptionSansMenus = 54;

std::string images_bundle() {
  char bundle[1024];
  Chemin_Bundle(bundle, sizeof bundle);
  return std::string(bundle) + "/Contents/Resources/Ressources/images";
}

bool fichier_existe(const std::string& chemin) {
  return g_file_test(chemin.c_str(), G_FILE_TEST_IS_REGULAR) != FALSE;
}

// The page templates the bundle carries (Contents/Resources/Pages: the dialog forms, the message
// boxes, the result pages) put in the pages directory where it lacks them, so that a folder that
// holds only the bundle shows its dialogs: a template the installation has is never replaced.
// Each is written whole beside its name and renamed in place.
void installer_modeles_pages() {
  char bundle[1024];
  Chemin_Bundle(bundle, sizeof bundle);
  const std::string source = std::string(bundle) + "/Contents/Resources/Pages";
  char pages[1024];
  Chemin_RepertoireTravail("Pages", pages, sizeof pages);
  if (pages[0] == '\0' || std::strstr(pages, "???") != nullptr) return;
  GDir* d = g_dir_open(source.c_str(), 0, nullptr);
  if (d == nullptr) return;
  bool dossier_pret = g_file_test(pages, G_FILE_TEST_IS_DIR) != FALSE;
  for (const gchar* nom = g_dir_read_name(d); nom != nullptr; nom = g_dir_read_name(d)) {
    const std::string cible = std::string(pages) + "/" + nom;
    if (g_file_test(cible.c_str(), G_FILE_TEST_EXISTS)) continue;
    gchar* texte = nullptr;
    gsize taille = 0;
    if (!g_file_get_contents((source + "/" + nom).c_str(), &texte, &taille, nullptr)) continue;
    if (!dossier_pret) dossier_pret = g_mkdir_with_parents(pages, 0755) == 0;
    if (dossier_pret)
      g_file_set_contents_full(cible.c_str(), texte, static_cast<gssize>(taille),
                               G_FILE_SET_CONTENTS_CONSISTENT, 0644, nullptr);
    g_free(texte);
  }
  g_dir_close(d);
}

// Runs `f` on the main thread and waits for it; at once when already there. Once the window is
// closed, nothing more is run and the wait ends.
class FilePrincipale {
 public:
  void marquer_thread_principal() { principal_ = std::this_thread::get_id(); }
  bool sur_thread_principal() const { return std::this_thread::get_id() == principal_; }

  template <typename F>
  void executer_et_attendre(F&& f) {
    if (sur_thread_principal()) {
      f();
      return;
    }
    struct Tache {
      std::function<void()> fonction;
      bool fait = false;
      FilePrincipale* file;
    };
    auto tache = std::make_shared<Tache>(Tache{std::forward<F>(f), false, this});
    auto* copie = new std::shared_ptr<Tache>(tache);
    {
      std::lock_guard<std::mutex> garde(verrou_);
      if (ferme_) {
        delete copie;
        return;
      }
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto& t = *static_cast<std::shared_ptr<Tache>*>(p);
          if (!t->file->ferme()) t->fonction();
          {
            std::lock_guard<std::mutex> garde(t->file->verrou_);
            t->fait = true;
          }
          t->file->condition_.notify_all();
          return G_SOURCE_REMOVE;
        },
        copie, [](gpointer p) { delete static_cast<std::shared_ptr<Tache>*>(p); });
    std::unique_lock<std::mutex> verrou(verrou_);
    condition_.wait(verrou, [&] { return tache->fait || ferme_; });
  }

  template <typename F>
  void executer(F&& f) {
    auto* fonction = new std::function<void()>(std::forward<F>(f));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        fonction, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  void fermer() {
    {
      std::lock_guard<std::mutex> garde(verrou_);
      ferme_ = true;
    }
    condition_.notify_all();
  }
  bool ferme() {
    std::lock_guard<std::mutex> garde(verrou_);
    return ferme_;
  }

 private:
  std::thread::id principal_;
  std::mutex verrou_;
  std::condition_variable condition_;
  bool ferme_ = false;
};

// The window and its parts, the main thread's.
struct Fenetre {
  GtkWidget* fenetre = nullptr;
  GtkWidget* cadre_menus = nullptr;
  GtkWidget* fixe = nullptr;
  // The view of the window while a hidden application shows the holder-code panel alone.
  GtkWidget* fixe_panneau = nullptr;
  GtkWidget* zones = nullptr;
  GtkWidget* vue_web = nullptr;
  GtkWidget* cadre_vue = nullptr;  // holds the web view at the page's own size
  // Over the zone view: the web view's frame and its close button, at the places below. What
  // lies over the zone view never changes the window's size.
  GtkWidget* superposition = nullptr;
  GdkRectangle place_vue{};
  GdkRectangle place_fermer{};
  GtkWidget* fermer_vue = nullptr;
  GtkWidget* animation = nullptr;
  GdkPixbuf* fond = nullptr;
  int largeur = 0;
  int hauteur = 0;
  std::vector<GdkPixbuf*> images_animation;
  std::size_t image_animation = 0;
  std::unique_ptr<PeintreCairo> peintre;
  std::string page_accueil;
  // The web view's own frame, given back when a dialog ends.
  int vue_x = 0, vue_y = 0, vue_cx = 0, vue_cy = 0;
  std::atomic<bool> visible{true};
  bool alerte_sortie = false;
};

Fenetre& fenetre() {
  static Fenetre f;
  return f;
}

FilePrincipale& file() {
  static FilePrincipale f;
  return f;
}

// The message box being answered, if any: the end of the run answers it (as cancelled), so that
// its own loop does not keep the program running.
GtkWidget*& boite_en_cours() {
  static GtkWidget* boite = nullptr;
  return boite;
}

// The holder-code panel while it is up: its three views over the zone view and the worker's
// callbacks. The main thread's alone.
struct PanneauCode {
  GtkWidget* etiquette = nullptr;
  GtkWidget* champ = nullptr;
  GtkWidget* bouton = nullptr;
  RappelsPanneauCode rappels;
  bool application_cachee = false;
};

PanneauCode& panneau_code() {
  static PanneauCode p;
  return p;
}

void terminer_boucle() {
  // A worker waiting on the holder-code panel is answered as cancelled.
  if (auto echap = panneau_code().rappels.echap) echap();
  if (GtkWidget* boite = boite_en_cours())
    gtk_dialog_response(GTK_DIALOG(boite), GTK_RESPONSE_DELETE_EVENT);
  gtk_main_quit();
}

void quitter_boucle() { file().executer(terminer_boucle); }

GtkMessageType sorte_message(int32_t drapeaux) {
  if ((drapeaux & kBoiteErreur) != 0) return GTK_MESSAGE_ERROR;
  if ((drapeaux & kBoiteQuestion) != 0) return GTK_MESSAGE_QUESTION;
  if ((drapeaux & kBoiteAvertissement) != 0) return GTK_MESSAGE_WARNING;
  return GTK_MESSAGE_INFO;
}

GtkWidget* message(const char* texte, const char* titre, int32_t drapeaux) {
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(fenetre().fenetre), GTK_DIALOG_MODAL,
                                        sorte_message(drapeaux), GTK_BUTTONS_NONE, "%s",
                                        Cp1252VersUtf8(titre == nullptr ? "" : titre).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s",
                                           Cp1252VersUtf8(texte == nullptr ? "" : texte).c_str());
  gtk_window_set_title(GTK_WINDOW(d), "ThelvaneOSX");
  return d;
}

void redessiner() {
  if (fenetre().zones != nullptr) gtk_widget_queue_draw(fenetre().zones);
}

constexpr int kLargeurPanneauCode = 240;
constexpr int kHauteurPanneauCode = 200;
// The window of a hidden application while it shows the panel alone.
constexpr int kHauteurFenetrePanneau = 120;

void retirer_panneau(void (*rendre)(const char* texte));

// Views are placed from the panel's top-left corner; the panel's own layout counts from its
// bottom edge, as below.
void montrer_panneau(const RappelsPanneauCode& rappels) {
  Fenetre& f = fenetre();
  PanneauCode& p = panneau_code();
  // A panel left up by an earlier request goes first, its text with it.
  if (p.champ != nullptr) retirer_panneau(nullptr);
  p = PanneauCode{};
  p.rappels = rappels;
  // A hidden application comes back for the code as a window of the panel's width and 120
  // high that holds the panel alone (its menus and zones would be cut), and goes away again
  // once the code is typed, its own frame given back.
  p.application_cachee = !f.visible.load();
  GtkWidget* vue = f.fixe;
  int x = 0;
  int y = 0;
  if (p.application_cachee) {
    gtk_widget_hide(f.cadre_menus);
    gtk_widget_hide(f.fixe);
    gtk_widget_show(f.fixe_panneau);
    vue = f.fixe_panneau;
    y = (kHauteurFenetrePanneau - kHauteurPanneauCode) / 2;
    f.visible = true;
    gtk_widget_show(f.fenetre);
    gtk_window_present(GTK_WINDOW(f.fenetre));
  } else {
    x = (f.largeur - kLargeurPanneauCode) / 2;
    y = (f.hauteur - kHauteurPanneauCode) / 2;
    if (Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE) == 0) {
      x -= 110;
      y -= 140;
    } else {
      y += 16;
    }
    x = std::max(x, 0);
    y = std::max(y, 0);
  }
  const int bas = y + kHauteurPanneauCode;

  p.etiquette = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(p.etiquette),
                       (std::string("<span foreground=\"#808080\" font=\"15\">") +
                        kTitrePanneauCode + "</span>")
                           .c_str());
  gtk_label_set_single_line_mode(GTK_LABEL(p.etiquette), TRUE);
  // The title at the top of its frame, as the system draws its labels: centred, it would run
  // across the field and the button below it.
  gtk_label_set_yalign(GTK_LABEL(p.etiquette), 0.0F);
  gtk_widget_set_size_request(p.etiquette, kLargeurPanneauCode, 100);
  gtk_fixed_put(GTK_FIXED(vue), p.etiquette, x, bas - 50 - 100);

  // The secure field: its text is never shown, and its keys never reach the key monitor.
  p.champ = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(p.champ), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(p.champ), GTK_INPUT_PURPOSE_PIN);
  gtk_entry_set_width_chars(GTK_ENTRY(p.champ), 5);
  gtk_widget_set_size_request(p.champ, 65, 20);
  g_signal_connect(p.champ, "activate", G_CALLBACK(+[](GtkEntry*, gpointer) {
                     if (auto entree = panneau_code().rappels.entree) entree();
                   }),
                   nullptr);
  gtk_fixed_put(GTK_FIXED(vue), p.champ, x + 90, bas - 100 - 20);

  p.bouton = gtk_button_new_with_label("Valider");
  gtk_widget_set_size_request(p.bouton, 65, 30);
  g_signal_connect(p.bouton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                     if (auto bouton = panneau_code().rappels.bouton) bouton(1);
                   }),
                   nullptr);
  gtk_fixed_put(GTK_FIXED(vue), p.bouton, x + 90, bas - 60 - 30);

  for (GtkWidget* w : {p.etiquette, p.champ, p.bouton}) gtk_widget_show(w);
  gtk_widget_grab_focus(p.champ);
  Trace_Analyse("Panneau montre : %s\n", kTitrePanneauCode);
}

// Hands the field's text to `rendre`, then takes the views down; the text is wiped from the
// field and from the copy before they go.
void retirer_panneau(void (*rendre)(const char* texte)) {
  Fenetre& f = fenetre();
  PanneauCode& p = panneau_code();
  std::string texte;
  if (p.champ != nullptr) texte = gtk_entry_get_text(GTK_ENTRY(p.champ));
  if (rendre != nullptr) rendre(texte.c_str());
  for (char& c : texte) c = '\0';
  if (p.champ != nullptr) {
    gtk_editable_delete_text(GTK_EDITABLE(p.champ), 0, -1);
    for (GtkWidget* w : {p.etiquette, p.champ, p.bouton}) gtk_widget_destroy(w);
  }
  if (p.application_cachee) {
    f.visible = false;
    gtk_widget_hide(f.fenetre);
    gtk_widget_hide(f.fixe_panneau);
    gtk_widget_show(f.cadre_menus);
    gtk_widget_show(f.fixe);
  }
  p = PanneauCode{};
  if (f.zones != nullptr) gtk_widget_grab_focus(f.zones);
}

// The result of a script run in the page is only logged.
void resultat_script(GObject* vue, GAsyncResult* resultat, gpointer) {
  GError* erreur = nullptr;
  JSCValue* v =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vue), resultat, &erreur);
  if (erreur != nullptr) {
    Trace_Analyse("Script : %s\n", erreur->message);
    g_error_free(erreur);
  }
  if (v != nullptr) g_object_unref(v);
}

// The web view's frame: its size is the one asked of it and nothing else, and the web view fills
// it. A web view asks for the size of the page it last laid out; in the window's fixed layout
// that wish would widen the window (whose size is its background's) after a full-size page, or
// keep a small page's size for the next one. The page is laid out at its frame's size and
// scrolls within it when it is longer.
struct CadreVue {
  GtkBin parent;
};
struct CadreVueClass {
  GtkBinClass parent_class;
};
G_DEFINE_TYPE(CadreVue, cadre_vue, GTK_TYPE_BIN)

void cadre_vue_taille(GtkWidget* w, gint* minimum, gint* naturelle, bool largeur) {
  // The child is asked (GTK wants it asked before it is given a size); its answer is not used.
  if (GtkWidget* e = gtk_bin_get_child(GTK_BIN(w)); e != nullptr) {
    gint m = 0, n = 0;
    if (largeur) gtk_widget_get_preferred_width(e, &m, &n);
    else gtk_widget_get_preferred_height(e, &m, &n);
  }
  *minimum = 0;
  *naturelle = 0;
}

void cadre_vue_init(CadreVue* cadre) { gtk_widget_set_has_window(GTK_WIDGET(cadre), FALSE); }

void cadre_vue_class_init(CadreVueClass* classe) {
  GtkWidgetClass* w = GTK_WIDGET_CLASS(classe);
  w->get_preferred_width = [](GtkWidget* g, gint* m, gint* n) { cadre_vue_taille(g, m, n, true); };
  w->get_preferred_height = [](GtkWidget* g, gint* m, gint* n) {
    cadre_vue_taille(g, m, n, false);
  };
  // Neither side depends on the other: the container's own answers for the child's are left out.
  w->get_request_mode = [](GtkWidget*) { return GTK_SIZE_REQUEST_CONSTANT_SIZE; };
  w->get_preferred_height_for_width = [](GtkWidget* g, gint, gint* m, gint* n) {
    cadre_vue_taille(g, m, n, false);
  };
  w->get_preferred_width_for_height = [](GtkWidget* g, gint, gint* m, gint* n) {
    cadre_vue_taille(g, m, n, true);
  };
  w->size_allocate = [](GtkWidget* g, GtkAllocation* a) {
      gtk_widget_set_allocation(g, a);
    if (GtkWidget* e = gtk_bin_get_child(GTK_BIN(g)); e != nullptr && gtk_widget_get_visible(e))
      gtk_widget_size_allocate(e, a);
  };
}

GtkWidget* cadre_vue_new() { return GTK_WIDGET(g_object_new(cadre_vue_get_type(), nullptr)); }

// The web view at that frame; its close button beside its top right corner, clear of the page's
// own buttons (inside it when the view reaches the window's edge).
void placer_bouton_fermer(int x, int y) {
  Fenetre& f = fenetre();
  f.place_fermer = GdkRectangle{x, y, kTailleBoutonFermer, kTailleBoutonFermer};
  if (f.superposition != nullptr) gtk_widget_queue_resize(f.superposition);
}

void placer_vue(int x, int y, int largeur, int hauteur) {
  Fenetre& f = fenetre();
  f.place_vue = GdkRectangle{x, y, std::max(largeur, 1), std::max(hauteur, 1)};
  int bx = x + largeur + 4;
  if (bx + kTailleBoutonFermer > f.largeur) bx = x + largeur - kTailleBoutonFermer;
  placer_bouton_fermer(bx, std::max(y, 0));
}

// The overlay's places: the web view's frame and its close button as placed; the rest over the
// whole zone view.
gboolean place_superposee(GtkOverlay*, GtkWidget* enfant, GdkRectangle* place, gpointer) {
  Fenetre& f = fenetre();
  gint m = 0, n = 0;
  // GTK wants a child asked for its size before it is given one; the answer is not used.
  gtk_widget_get_preferred_width(enfant, &m, &n);
  gtk_widget_get_preferred_height(enfant, &m, &n);
  if (enfant == f.cadre_vue) *place = f.place_vue;
  else if (enfant == f.fermer_vue) *place = f.place_fermer;
  else *place = GdkRectangle{0, 0, f.largeur, f.hauteur};
  return TRUE;
}

// The web view shown with the dialog page loaded, and the focus.
void montrer_page(const std::string& chemin) {
  Fenetre& f = fenetre();
  gtk_widget_show(f.cadre_vue);
  gtk_widget_show(f.fermer_vue);
  Trace_Analyse("Contenu webview dialogue : %s\n", chemin.c_str());
  gchar* uri = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
  if (uri != nullptr) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(f.vue_web), uri);
  g_free(uri);
  gtk_widget_grab_focus(f.vue_web);
}

// The window reduced to a view of that size: no menus, no zones.
void reduire_fenetre(int largeur, int hauteur) {
  Fenetre& f = fenetre();
  gtk_widget_hide(f.cadre_menus);
  gtk_widget_hide(f.zones);
  if (f.animation != nullptr) gtk_widget_hide(f.animation);
  gtk_widget_set_size_request(f.fixe, largeur, hauteur);
  gtk_window_resize(GTK_WINDOW(f.fenetre), largeur, hauteur);
}

// The window's own layout back, at that place.
void rendre_fenetre(int x, int y) {
  Fenetre& f = fenetre();
  gtk_widget_set_size_request(f.fixe, f.largeur, f.hauteur);
  gtk_widget_show(f.cadre_menus);
  gtk_widget_show(f.zones);
  if (f.animation != nullptr) gtk_widget_show(f.animation);
  gtk_window_move(GTK_WINDOW(f.fenetre), x, y);
  gtk_window_resize(GTK_WINDOW(f.fenetre), 1, 1);
}

// The dialog over the window: centred on a background of at least 250 x 150 (its full height
// from 575 on), over the whole window otherwise.
void charger_dialogue(const std::string& chemin, int32_t largeur, int32_t hauteur) {
  Fenetre& f = fenetre();
  const int W = f.largeur;
  const int H = f.hauteur;
  if (W >= 250 && H >= 150) {
    // A page wider or taller than the window is laid out at the window's size, inside it.
    const int l = std::min<int>(largeur, W);
    const int h = std::min<int>(hauteur < 575 ? hauteur : H - 5, H);
    const int y = hauteur < 575 ? H / 2 - h / 2 : 0;
    placer_vue(W / 2 - l / 2, y, l, h);
  } else {
    placer_vue(-5, 0, W + 5, H);
  }
  montrer_page(chemin);
}

// A dialog shown while a host program's hidden-mode command runs: the window is reduced to the
// dialog alone (no menus, no zones) and brought forward, then hidden again once the dialog ends,
// its own layout and place given back. The main thread's alone.
struct DialogueSeul {
  bool actif = false;
  int x = 0, y = 0;  // the window's place before
};

DialogueSeul& dialogue_seul() {
  static DialogueSeul d;
  return d;
}

void montrer_dialogue_seul(const std::string& chemin, int32_t largeur, int32_t hauteur) {
  Fenetre& f = fenetre();
  DialogueSeul& d = dialogue_seul();
  if (!d.actif) {
    d.actif = true;
    gtk_window_get_position(GTK_WINDOW(f.fenetre), &d.x, &d.y);
  }
  reduire_fenetre(largeur, hauteur);
  placer_vue(0, 0, largeur, hauteur);
  f.visible = true;
  gtk_widget_show(f.fenetre);
  gtk_window_present(GTK_WINDOW(f.fenetre));
  montrer_page(chemin);
  // The window is the page alone: the view's close button, beside it, would widen it (Escape
  // and the page's buttons end it).
  gtk_widget_hide(f.fermer_vue);
}

// The end of a dialog shown alone: the window hidden again, its menus, zones, size and place
// back.
void terminer_dialogue_seul() {
  Fenetre& f = fenetre();
  DialogueSeul& d = dialogue_seul();
  if (!d.actif) return;
  d.actif = false;
  f.visible = false;
  gtk_widget_hide(f.fenetre);
  rendre_fenetre(d.x, d.y);
}

// The window back as it was: the welcome page again, the web view hidden at its own frame.
void remettre_fenetre() {
  Fenetre& f = fenetre();
  terminer_dialogue_seul();
  if (!f.page_accueil.empty()) {
    gchar* uri = g_filename_to_uri(f.page_accueil.c_str(), nullptr, nullptr);
    if (uri != nullptr) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(f.vue_web), uri);
    g_free(uri);
  }
  gtk_widget_hide(f.cadre_vue);
  gtk_widget_hide(f.fermer_vue);
  placer_vue(f.vue_x, f.vue_y, f.vue_cx, f.vue_cy);
  if (f.zones != nullptr) gtk_widget_grab_focus(f.zones);
}

// ---------------------------------------------------------------------------------------------
// Native table dialogs: the controls of the frame laid over the zone view (the frame's
// coordinates count from the view's bottom left, GTK's from its top left), a tree view whose
// rows are asked of the bridge's callbacks as they are drawn, the dialog's alert sheet as a
// modal message dialog. The main thread's alone.

struct TableGtk {
  std::vector<GtkWidget*> controles;  // 0 title, 1 scroll view, 2 tree, 3 ... as described
  GtkListStore* lignes = nullptr;     // one integer per row: its number
  std::vector<std::string> colonnes;  // identifier of each tree column
  int32_t tag_table = 1;
  bool saisie_programme = false;  // a text set by the dialog, not typed: no edit reported
  bool selection_programme = false;  // a selection made by the shell itself: not reported
  // A chooser of a hidden-mode command: the window holds the dialog alone; its place before.
  bool reduite = false;
  gint x_fenetre = 0, y_fenetre = 0;
  GtkWidget* alerte = nullptr;
  GtkWidget* champ_alerte = nullptr;
  void (*rendre_alerte)(int32_t bouton, const char* code) = nullptr;
};

TableGtk& table_gtk() {
  static TableGtk t;
  return t;
}

// A Windows-1252 text in UTF-8.
std::string en_utf8(std::string_view w1252) {
  std::string sortie;
  for (char c : w1252) {
    const char32_t cp = thelvane::cp1252::code_point(static_cast<uint8_t>(c));
    if (cp == 0) continue;
    char utf8[8] = {};
    g_unichar_to_utf8(static_cast<gunichar>(cp), utf8);
    sortie += utf8;
  }
  return sortie;
}

// Rows 1, 3, 5 ... are tinted.
const GdkRGBA kTeinte{0.8, 0.8, 0.9, 0.3};

// Buttons and centred cells sit in the middle, figure columns against the right edge.
float alignement_horizontal(const CelluleNative& cellule) {
  if (cellule.centree || cellule.sorte == CelluleNative::Sorte::Bouton) return 0.5F;
  return cellule.a_droite ? 1.0F : 0.0F;
}

void dessiner_cellule(GtkTreeViewColumn* colonne, GtkCellRenderer* rendu, GtkTreeModel* modele,
                      GtkTreeIter* iter, gpointer donnee) {
  gint ligne = 0;
  gtk_tree_model_get(modele, iter, 0, &ligne, -1);
  const auto indice = static_cast<std::size_t>(GPOINTER_TO_INT(donnee));
  const TableGtk& t = table_gtk();
  const std::string identifiant = indice < t.colonnes.size() ? t.colonnes[indice] : "";
  const bool image = GTK_IS_CELL_RENDERER_PIXBUF(rendu);
  CelluleNative cellule;
  bool vue = false;
  if (auto f = Pont_VueCellule.load()) vue = f(identifiant.c_str(), ligne, &cellule);
  if (!vue) {
    cellule.sorte = CelluleNative::Sorte::Texte;
    const char* texte = nullptr;
    if (auto f = Pont_TexteCellule.load()) texte = f(identifiant.c_str(), ligne);
    cellule.texte = texte == nullptr ? "" : texte;
    cellule.taille_police = 14;
  }
  const bool teinte = (ligne % 2) == 1 || cellule.fond_teinte;
  g_object_set(rendu, "cell-background-rgba", teinte ? &kTeinte : nullptr, nullptr);
  if (image) {
    GdkPixbuf* p = nullptr;
    if (cellule.sorte == CelluleNative::Sorte::Image && !cellule.image.empty())
      p = gdk_pixbuf_new_from_file((images_bundle() + "/" + cellule.image).c_str(), nullptr);
    g_object_set(rendu, "pixbuf", p, "visible", cellule.sorte == CelluleNative::Sorte::Image,
                 nullptr);
    if (p != nullptr) g_object_unref(p);
    return;
  }
  const bool texte = cellule.sorte == CelluleNative::Sorte::Texte ||
                     cellule.sorte == CelluleNative::Sorte::Bouton;
  // A text longer than its column ends with an ellipsis instead of running under the next one.
  // The cell's font size is in the unit of the table's frame and columns, the window's pixel:
  // taken as points of the screen's resolution, a 14 would draw a third larger than the columns
  // that were measured for it.
  PangoFontDescription* police = pango_font_description_new();
  pango_font_description_set_absolute_size(police, cellule.taille_police * PANGO_SCALE);
  pango_font_description_set_weight(police, cellule.gras ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  g_object_set(rendu, "text", texte ? en_utf8(cellule.texte).c_str() : "", "visible", texte,
               "ellipsize", PANGO_ELLIPSIZE_END, "xalign", alignement_horizontal(cellule),
               "font-desc", police, nullptr);
  pango_font_description_free(police);
  (void)colonne;
}

void recharger_lignes() {
  TableGtk& t = table_gtk();
  if (t.lignes == nullptr) return;
  gtk_list_store_clear(t.lignes);
  const auto nombre = Pont_NombreLignes.load();
  const int32_t n = nombre == nullptr ? 0 : nombre();
  for (int32_t r = 0; r < n; ++r) gtk_list_store_insert_with_values(t.lignes, nullptr, -1, 0, r, -1);
}

int32_t ligne_choisie(GtkTreeView* arbre) {
  GtkTreeModel* modele = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(arbre), &modele, &iter))
    return -1;
  gint ligne = -1;
  gtk_tree_model_get(modele, &iter, 0, &ligne, -1);
  return ligne;
}

// A press on a row: the click's action (the table's tag); a press on a row's button: that
// button's action.
gboolean appui_table(GtkWidget* w, GdkEventButton* e, gpointer) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  GtkTreePath* chemin = nullptr;
  GtkTreeViewColumn* colonne = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(w), static_cast<gint>(e->x),
                                     static_cast<gint>(e->y), &chemin, &colonne, nullptr, nullptr))
    return FALSE;
  const gint ligne = gtk_tree_path_get_indices(chemin)[0];
  gtk_tree_path_free(chemin);
  const auto indice = static_cast<std::size_t>(
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(colonne), "thelvane-colonne")));
  const TableGtk& t = table_gtk();
  CelluleNative cellule;
  if (auto f = Pont_VueCellule.load();
      f != nullptr && indice < t.colonnes.size() && f(t.colonnes[indice].c_str(), ligne, &cellule) &&
      cellule.sorte == CelluleNative::Sorte::Bouton) {
    if (auto d = Pont_DoubleClicBouton.load()) d(cellule.tag);
    return TRUE;
  }
  if (auto a = Pont_ActionBouton.load()) a(t.tag_table);
  return FALSE;
}

gboolean infobulle_table(GtkWidget* w, gint x, gint y, gboolean clavier, GtkTooltip* bulle,
                         gpointer) {
  GtkTreeModel* modele = nullptr;
  GtkTreePath* chemin = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_view_get_tooltip_context(GTK_TREE_VIEW(w), &x, &y, clavier, &modele, &chemin,
                                         &iter))
    return FALSE;
  gint bx = 0, by = 0;
  gtk_tree_view_convert_widget_to_bin_window_coords(GTK_TREE_VIEW(w), x, y, &bx, &by);
  GtkTreeViewColumn* colonne = nullptr;
  const bool trouve = gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(w), bx, by, nullptr, &colonne,
                                                    nullptr, nullptr) != FALSE;
  const gint ligne = gtk_tree_path_get_indices(chemin)[0];
  gtk_tree_path_free(chemin);
  if (!trouve) return FALSE;
  const auto indice = static_cast<std::size_t>(
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(colonne), "thelvane-colonne")));
  const TableGtk& t = table_gtk();
  CelluleNative cellule;
  auto f = Pont_VueCellule.load();
  if (f == nullptr || indice >= t.colonnes.size() || !f(t.colonnes[indice].c_str(), ligne, &cellule) ||
      cellule.infobulle.empty())
    return FALSE;
  gtk_tooltip_set_text(bulle, en_utf8(cellule.infobulle).c_str());
  return TRUE;
}

// Places a widget at a frame of the view (origin at its bottom left), cut to the view: a frame
// that reaches past the view's edge (a history lies 5 points below its middle) would otherwise
// grow the view and the window with it.
void placer(GtkWidget* w, const CadreNatif& c, int hauteur_vue) {
  gint largeur_vue = 0;
  gtk_widget_get_size_request(fenetre().fixe, &largeur_vue, nullptr);
  const int gauche = static_cast<int>(c.x);
  const int haut = static_cast<int>(hauteur_vue - c.y - c.hauteur);
  const int x0 = std::max(0, gauche);
  const int y0 = std::max(0, haut);
  const int x1 = largeur_vue > 0 ? std::min(largeur_vue, gauche + static_cast<int>(c.largeur))
                                 : gauche + static_cast<int>(c.largeur);
  const int y1 = std::min(hauteur_vue, haut + static_cast<int>(c.hauteur));
  gtk_widget_set_size_request(w, std::max(0, x1 - x0), std::max(0, y1 - y0));
  gtk_fixed_put(GTK_FIXED(fenetre().fixe), w, x0, y0);
}

void fermer_alerte_table() {
  TableGtk& t = table_gtk();
  if (t.alerte == nullptr) return;
  GtkWidget* alerte = t.alerte;
  t.alerte = nullptr;
  t.champ_alerte = nullptr;
  t.rendre_alerte = nullptr;
  gtk_widget_destroy(alerte);
}

void montrer_table(DescriptionTableNative d) {
  Fenetre& f = fenetre();
  TableGtk& t = table_gtk();
  TableNative_Placer(d, f.largeur, f.hauteur);
  t = TableGtk{};
  t.tag_table = d.tag_table;
  const bool historique = d.sorte == DescriptionTableNative::Sorte::Historique;
  DialogueNatifActif.en_cours = 1;
  int hauteur_vue = f.hauteur;
  if (!historique && d.fenetre_reduite) {
    // The window shrinks to the dialog: no menus, no zones. The template chooser goes to the
    // screen's corner, the patient chooser stays where the window was.
    t.reduite = true;
    gtk_window_get_position(GTK_WINDOW(f.fenetre), &t.x_fenetre, &t.y_fenetre);
    reduire_fenetre(static_cast<int>(d.largeur), static_cast<int>(d.hauteur));
    if (d.sorte == DescriptionTableNative::Sorte::ChoixFacture)
      gtk_window_move(GTK_WINDOW(f.fenetre), 0, 0);
    hauteur_vue = d.hauteur;
  }

  // 0: the title, light gray (histories) or gray (choosers), 15 points, centred, shadowed.
  GtkWidget* titre = gtk_label_new(nullptr);
  gchar* balise = g_markup_printf_escaped("<span foreground=\"%s\" font=\"15\">%s</span>",
                                          historique ? "#aaaaaa" : "#808080",
                                          en_utf8(d.titre).c_str());
  gtk_label_set_markup(GTK_LABEL(titre), balise);
  g_free(balise);
  gtk_label_set_single_line_mode(GTK_LABEL(titre), TRUE);
  gtk_label_set_yalign(GTK_LABEL(titre), 0.0F);
  placer(titre, d.cadre_titre, hauteur_vue);
  t.controles.push_back(titre);

  // 1 and 2: the scroll view and its table.
  GtkWidget* defilement = gtk_scrolled_window_new(nullptr, nullptr);
  // The columns fill the scroll view's width exactly: its border must not widen it past its frame.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(defilement), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(defilement), GTK_SHADOW_IN);
  placer(defilement, d.cadre_defilement, hauteur_vue);
  t.lignes = gtk_list_store_new(1, G_TYPE_INT);
  GtkWidget* arbre = gtk_tree_view_new_with_model(GTK_TREE_MODEL(t.lignes));
  g_object_unref(t.lignes);
  for (const ColonneNative& c : d.colonnes) {
    if (!c.visible) continue;
    const int indice = static_cast<int>(t.colonnes.size());
    t.colonnes.push_back(c.identifiant);
    GtkTreeViewColumn* colonne = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(colonne, en_utf8(c.titre).c_str());
    // The header's title in the table's unit too (11 pixels, a table header's size), ended with
    // an ellipsis when its column is narrower.
    GtkWidget* titre = gtk_label_new(en_utf8(c.titre).c_str());
    PangoAttrList* attributs = pango_attr_list_new();
    pango_attr_list_insert(attributs, pango_attr_size_new_absolute(11 * PANGO_SCALE));
    gtk_label_set_attributes(GTK_LABEL(titre), attributs);
    pango_attr_list_unref(attributs);
    gtk_label_set_ellipsize(GTK_LABEL(titre), PANGO_ELLIPSIZE_END);
    gtk_widget_show(titre);
    gtk_tree_view_column_set_widget(colonne, titre);
    gtk_tree_view_column_set_sizing(colonne, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(colonne, static_cast<int>(c.largeur));
    // Columns narrower than the table share its spare width evenly, as a table whose columns
    // resize uniformly does: the chooser's date and quality get room for their text and header.
    gtk_tree_view_column_set_expand(colonne, TRUE);
    g_object_set_data(G_OBJECT(colonne), "thelvane-colonne", GINT_TO_POINTER(indice));
    for (GtkCellRenderer* rendu : {gtk_cell_renderer_pixbuf_new(), gtk_cell_renderer_text_new()}) {
      gtk_tree_view_column_pack_start(colonne, rendu, TRUE);
      gtk_tree_view_column_set_cell_data_func(colonne, rendu, dessiner_cellule,
                                              GINT_TO_POINTER(indice), nullptr);
    }
    gtk_tree_view_append_column(GTK_TREE_VIEW(arbre), colonne);
  }
  // Only the user selects: the row that the tree puts its cursor on when it takes the focus is
  // not a choice (a chooser would take it for one).
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(arbre)), "changed",
                   G_CALLBACK(+[](GtkTreeSelection* s, gpointer) {
                     TableGtk& t = table_gtk();
                     if (t.selection_programme) return;
                     GdkEvent* e = gtk_get_current_event();
                     const bool focus = e != nullptr && e->type == GDK_FOCUS_CHANGE;
                     if (e != nullptr) gdk_event_free(e);
                     if (focus) {
                       t.selection_programme = true;
                       gtk_tree_selection_unselect_all(s);
                       t.selection_programme = false;
                       return;
                     }
                     if (auto f = Pont_SelectionChangee.load())
                       f(ligne_choisie(gtk_tree_selection_get_tree_view(s)));
                   }),
                   nullptr);
  g_signal_connect(arbre, "row-activated",
                   G_CALLBACK(+[](GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer) {
                     if (auto f = Pont_DoubleClicBouton.load()) f(table_gtk().tag_table);
                   }),
                   nullptr);
  g_signal_connect(arbre, "button-press-event", G_CALLBACK(appui_table), nullptr);
  gtk_widget_set_has_tooltip(arbre, TRUE);
  g_signal_connect(arbre, "query-tooltip", G_CALLBACK(infobulle_table), nullptr);
  gtk_container_add(GTK_CONTAINER(defilement), arbre);
  t.controles.push_back(defilement);
  t.controles.push_back(arbre);
  recharger_lignes();

  // 3 ...: labels, fields and buttons.
  GtkWidget* premier = nullptr;
  for (const ControleNatif& c : d.controles) {
    GtkWidget* w = nullptr;
    switch (c.sorte) {
      case ControleNatif::Sorte::Etiquette: {
        w = gtk_label_new(nullptr);
        gchar* m = g_markup_printf_escaped("<span foreground=\"#aaaaaa\" font=\"%g\">%s</span>",
                                           c.taille_police, en_utf8(c.texte).c_str());
        gtk_label_set_markup(GTK_LABEL(w), m);
        g_free(m);
        gtk_label_set_single_line_mode(GTK_LABEL(w), TRUE);
        break;
      }
      case ControleNatif::Sorte::Champ:
        w = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(w), en_utf8(c.texte).c_str());
        g_object_set_data(G_OBJECT(w), "thelvane-tag", GINT_TO_POINTER(c.tag));
        g_signal_connect(w, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer) {
                           if (table_gtk().saisie_programme) return;
                           const gchar* texte = gtk_entry_get_text(GTK_ENTRY(e));
                           if (auto f = Pont_TexteChange.load())
                             f(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(e), "thelvane-tag")),
                               texte, static_cast<int32_t>(g_utf8_strlen(texte, -1)));
                         }),
                         nullptr);
        if (c.premier_repondant) premier = w;
        break;
      case ControleNatif::Sorte::Bouton:
      case ControleNatif::Sorte::BoutonTri:
        w = gtk_button_new_with_label(en_utf8(c.texte).c_str());
        g_object_set_data(G_OBJECT(w), "thelvane-tag", GINT_TO_POINTER(c.tag));
        g_signal_connect(w, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
                           if (auto f = Pont_ActionBouton.load())
                             f(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "thelvane-tag")));
                         }),
                         nullptr);
        break;
    }
    if (!c.infobulle.empty()) gtk_widget_set_tooltip_text(w, en_utf8(c.infobulle).c_str());
    placer(w, c.cadre, hauteur_vue);
    t.controles.push_back(w);
  }
  // The keys of the key monitor go to the dialog's hooks while it is up.
  Crochet_Entree = +[] {
    if (auto f = TableNative_Rappels().entree) f();
  };
  Crochet_Commande = +[](uint16_t touche) {
    if (auto f = TableNative_Rappels().commande) f(touche);
  };
  Crochet_CommandeFonction = +[](uint16_t touche) {
    if (auto f = TableNative_Rappels().commande_fonction) f(touche);
  };
  Crochet_Controle = +[](uint16_t touche) {
    if (auto f = TableNative_Rappels().controle) f(touche);
  };
  if (f.cadre_vue != nullptr) gtk_widget_hide(f.cadre_vue);
  for (std::size_t i = 0; i < t.controles.size(); ++i)
    if (i != 2) gtk_widget_show_all(t.controles[i]);
  t.selection_programme = true;
  gtk_widget_grab_focus(premier != nullptr ? premier : arbre);
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(arbre)));
  t.selection_programme = false;
  Trace_Analyse("Table native montree : %s\n", d.titre.c_str());
  std::printf("[TableNative] %s\n", d.titre.c_str());
  std::fflush(stdout);
}

// The close step: the worker goes on at once; the sheet and the controls go.
void retirer_table() {
  TableNative_Terminer();
  DialogueNatifActif.en_cours = 0;
  Crochet_Entree = nullptr;
  Crochet_Commande = nullptr;
  Crochet_CommandeFonction = nullptr;
  Crochet_Controle = nullptr;
  fermer_alerte_table();
  TableGtk& t = table_gtk();
  // The tree goes with its scroll view.
  for (std::size_t i = 0; i < t.controles.size(); ++i)
    if (i != 2) gtk_widget_destroy(t.controles[i]);
  if (t.reduite) rendre_fenetre(t.x_fenetre, t.y_fenetre);
  t = TableGtk{};
  if (fenetre().zones != nullptr) gtk_widget_grab_focus(fenetre().zones);
}

void montrer_alerte_table(const AlerteNative& a) {
  fermer_alerte_table();
  TableGtk& t = table_gtk();
  Fenetre& f = fenetre();
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(f.fenetre), GTK_DIALOG_MODAL,
                                        a.critique ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", en_utf8(a.message).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s",
                                           en_utf8(a.informatif).c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), en_utf8(a.bouton_1).c_str(), 1);
  if (!a.bouton_2.empty()) gtk_dialog_add_button(GTK_DIALOG(d), en_utf8(a.bouton_2).c_str(), 2);
  gtk_dialog_set_default_response(GTK_DIALOG(d), 1);
  if (a.code_masque) {
    // The maintenance code: a masked field, its keys never seen by the key monitor (the sheet is
    // a window of its own), its text handed once to the check and wiped.
    t.champ_alerte = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(t.champ_alerte), FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(t.champ_alerte), TRUE);
    gtk_widget_set_size_request(t.champ_alerte, 40, 20);
    gtk_box_pack_start(
        GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d))),
        t.champ_alerte, FALSE, FALSE, 0);
  }
  t.alerte = d;
  t.rendre_alerte = a.rendre;
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* d, gint reponse, gpointer) {
                     TableGtk& t = table_gtk();
                     if (t.alerte != GTK_WIDGET(d)) return;
                     std::string code;
                     if (t.champ_alerte != nullptr) {
                       code = gtk_entry_get_text(GTK_ENTRY(t.champ_alerte));
                       gtk_editable_delete_text(GTK_EDITABLE(t.champ_alerte), 0, -1);
                     }
                     auto rendre = t.rendre_alerte;
                     t.alerte = nullptr;
                     t.champ_alerte = nullptr;
                     t.rendre_alerte = nullptr;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (rendre != nullptr) rendre(reponse == 1 || reponse == 2 ? reponse : 0, code.c_str());
                     std::fill(code.begin(), code.end(), '\0');
                   }),
                   nullptr);
  // Escape on the sheet ends the dialog under it too.
  g_signal_connect(d, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                     if (e->keyval != GDK_KEY_Escape) return FALSE;
                     TableNative_Echap();
                     return TRUE;
                   }),
                   nullptr);
  gtk_widget_show_all(d);
  std::printf("[AlerteNative] %s\n", a.message.c_str());
  std::fflush(stdout);
}

// A control of the dialog shows a text: a field's (not reported as typed), a button's title.
void texte_controle(int32_t index, const std::string& texte) {
  TableGtk& t = table_gtk();
  if (index < 0 || static_cast<std::size_t>(index) >= t.controles.size()) return;
  GtkWidget* w = t.controles[static_cast<std::size_t>(index)];
  const std::string utf8 = en_utf8(texte);
  if (GTK_IS_ENTRY(w)) {
    t.saisie_programme = true;
    gtk_entry_set_text(GTK_ENTRY(w), utf8.c_str());
    gtk_editable_set_position(GTK_EDITABLE(w), -1);
    t.saisie_programme = false;
  } else if (GTK_IS_BUTTON(w)) {
    gtk_button_set_label(GTK_BUTTON(w), utf8.c_str());
  } else if (GTK_IS_LABEL(w)) {
    gtk_label_set_text(GTK_LABEL(w), utf8.c_str());
  }
}

void selectionner_ligne(int32_t ligne) {
  TableGtk& t = table_gtk();
  if (t.controles.size() < 3 || ligne < 0) return;
  GtkTreePath* chemin = gtk_tree_path_new_from_indices(ligne, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(t.controles[2])),
                                 chemin);
  gtk_tree_path_free(chemin);
}

class CoquilleGtk final : public Coquille {
 public:
  // A box of the worker is a web dialog of the model, answered in the page like any dialog.
  // The main thread delivers those answers, so it cannot wait for one: its boxes (and a box of
  // another thread while a dialog holds the model, or one whose page template the pages
  // directory lacks, which would show no text) are the native ones below.
  int32_t boite_message(int64_t, const char* texte, const char* titre,
                        int32_t drapeaux) override {
    if (!file().sur_thread_principal() && DialogueWeb_PageBoitePresente(drapeaux) != 0) {
      if (const int32_t r = Dlg_BoiteMessage(texte, titre, drapeaux); r != 0) {
        std::printf("[BoiteMessage] => %d\n", r);
        std::fflush(stdout);
        return r;
      }
    }
    int32_t reponse = (drapeaux & kBoiteOuiNon) != 0 ? kReponseNon : kReponseOK;
    const std::string t = texte == nullptr ? "" : texte;
    const std::string ti = titre == nullptr ? "" : titre;
    file().executer_et_attendre([&] {
      GtkWidget* d = message(t.c_str(), ti.c_str(), drapeaux);
      if ((drapeaux & kBoiteOuiNon) != 0) {
        gtk_dialog_add_buttons(GTK_DIALOG(d), "Oui", kReponseOui, "Non", kReponseNon, nullptr);
        gtk_dialog_set_default_response(
            GTK_DIALOG(d), (drapeaux & kBoiteSecondBouton) != 0 ? kReponseNon : kReponseOui);
      } else {
        gtk_dialog_add_button(GTK_DIALOG(d), "OK", kReponseOK);
        gtk_dialog_set_default_response(GTK_DIALOG(d), kReponseOK);
      }
      boite_en_cours() = d;
      const int r = gtk_dialog_run(GTK_DIALOG(d));
      boite_en_cours() = nullptr;
      gtk_widget_destroy(d);
      reponse = r == kReponseOK || r == kReponseOui ? r : kReponseNon;
    });
    return reponse;
  }

  void alerte(const char* texte, const char* titre, int32_t drapeaux) override {
    const std::string t = texte == nullptr ? "" : texte;
    const std::string ti = titre == nullptr ? "" : titre;
    file().executer([t, ti, drapeaux] {
      GtkWidget* d = message(t.c_str(), ti.c_str(), drapeaux);
      gtk_window_set_modal(GTK_WINDOW(d), FALSE);
      gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
      g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show_all(d);
    });
  }

  void champ_panneau(int64_t, int32_t, const char*) override { file().executer(redessiner); }
  void etat_panneau(int64_t, int32_t, int32_t, int32_t) override { file().executer(redessiner); }

  // The dialog page Dialog.html is loaded in the web view, placed over the window at the
  // dialog's size; the page's submit or click, Escape or Return (the key monitor) or the close
  // button answer it.
  void montrer_dialogue(uint64_t, const char* titre, int32_t largeur, int32_t hauteur) override {
    if (std::optional<DialogueWeb_Boite> boite = DialogueWeb_BoiteMontree()) {
      std::printf("[BoiteMessage] %s : %s\n", titre == nullptr ? "" : titre,
                  boite->texte.c_str());
      std::fflush(stdout);
    }
    char page[2048];
    Chemin_FichierInterface(kDialogHtml, page, sizeof page);
    const std::string chemin = page;
    // A host program's hidden-mode command: nobody could answer a page in the hidden window.
    if (TablesNatives_CommandeMasquee() != 0) {
      file().executer(
          [chemin, largeur, hauteur] { montrer_dialogue_seul(chemin, largeur, hauteur); });
      return;
    }
    file().executer([chemin, largeur, hauteur] { charger_dialogue(chemin, largeur, hauteur); });
  }
  void soumettre_dialogue(uint64_t) override {
    file().executer([] {
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(fenetre().vue_web),
                                          "document.dialog.submit();", -1, nullptr, nullptr,
                                          nullptr, resultat_script, nullptr);
    });
  }
  // The viewer: 660 x 575 centred over the window, its close button beside the web view's own
  // frame.
  void montrer_document(uint64_t) override {
    char document[2048];
    Chemin_FichierInterface("Document.pdf", document, sizeof document);
    const std::string chemin = document;
    file().executer([chemin] {
      Fenetre& f = fenetre();
      f.place_vue = GdkRectangle{f.largeur / 2 - 330, f.hauteur / 2 - 287, 660, 575};
      placer_bouton_fermer(std::min(f.vue_x + f.vue_cx + 5, f.largeur - kTailleBoutonFermer),
                           std::min(f.vue_y + f.vue_cy + 191, f.hauteur - kTailleBoutonFermer));
      gtk_widget_show(f.cadre_vue);
      gtk_widget_show(f.fermer_vue);
      Trace_Analyse("Contenu webview document : %s\n", chemin.c_str());
      gchar* uri = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
      if (uri != nullptr) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(f.vue_web), uri);
      g_free(uri);
    });
  }
  void fermer_dialogue() override { file().executer(remettre_fenetre); }

  // The open panel, modal over the window: one file, no folder; only `extension` files when
  // given.
  void choisir_fichier(const char* invite, const char* extension,
                       void (*rendre)(const char* url, void* contexte), void* contexte) override {
    const std::string i = invite == nullptr ? "" : invite;
    const std::string e = extension == nullptr ? "" : extension;
    file().executer([i, e, rendre, contexte] {
      GtkWidget* d = gtk_file_chooser_dialog_new(
          Cp1252VersUtf8(i.c_str()).c_str(), GTK_WINDOW(fenetre().fenetre),
          GTK_FILE_CHOOSER_ACTION_OPEN, "_Annuler", GTK_RESPONSE_CANCEL, "_Ouvrir",
          GTK_RESPONSE_ACCEPT, nullptr);
      gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), FALSE);
      gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), FALSE);
      if (!e.empty()) {
        GtkFileFilter* filtre = gtk_file_filter_new();
        gtk_file_filter_add_pattern(filtre, ("*." + e).c_str());
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(d), filtre);
      }
      std::string url;
      if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
        gchar* u = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(d));
        if (u != nullptr) url = u;
        g_free(u);
      }
      gtk_widget_destroy(d);
      rendre(url.c_str(), contexte);
    });
  }

  void afficher_application(int32_t code) override {
    if (code == 9 || code == 13) {
      fenetre().visible = true;
      file().executer([] {
        gtk_widget_show(fenetre().fenetre);
        gtk_window_present(GTK_WINDOW(fenetre().fenetre));
      });
    } else if (code == 1) {
      fenetre().visible = false;
      file().executer([] { gtk_widget_hide(fenetre().fenetre); });
    }
  }

  void quitter_application() override { quitter_boucle(); }

  void redessiner_fenetre_principale() override {
    if (file().sur_thread_principal()) {
      redessiner();
      return;
    }
    FenetrePrincipale_AttendreRedessin(
        fenetre().visible.load(), [](void*) { file().executer(redessiner); }, nullptr,
        kLimiteRedessin);
  }

  // Built on the main thread; once the window is gone nothing can be typed: Escape at once.
  void montrer_panneau_code(const RappelsPanneauCode& rappels) override {
    bool montre = false;
    file().executer_et_attendre([&] {
      montrer_panneau(rappels);
      montre = true;
    });
    if (!montre && rappels.echap != nullptr) rappels.echap();
  }
  void retirer_panneau_code(void (*rendre)(const char* texte)) override {
    bool retire = false;
    file().executer_et_attendre([&] {
      retirer_panneau(rendre);
      retire = true;
    });
    if (!retire && rendre != nullptr) rendre("");
  }

  void montrer_table_native(const DescriptionTableNative& description) override {
    if (file().ferme()) {
      TableNative_Terminer(0);
      return;
    }
    file().executer([description] { montrer_table(description); });
  }
  void recharger_table_native() override { file().executer(recharger_lignes); }
  void texte_controle_natif(int32_t index, const std::string& texte) override {
    file().executer([index, texte] { texte_controle(index, texte); });
  }
  void selectionner_ligne_native(int32_t ligne) override {
    file().executer([ligne] { selectionner_ligne(ligne); });
  }
  void montrer_alerte_native(const AlerteNative& alerte) override {
    file().executer([alerte] { montrer_alerte_table(alerte); });
  }
  // Once the window is gone nothing would take the controls down: the dialog ends at once.
  void retirer_table_native() override {
    if (file().ferme()) {
      TableNative_Terminer();
      return;
    }
    file().executer(retirer_table);
  }
};

// ---------------------------------------------------------------------------------------------
// Window events.

gboolean dessiner_zones(GtkWidget*, cairo_t* cr, gpointer) {
  Fenetre& f = fenetre();
  if (f.fond != nullptr) {
    gdk_cairo_set_source_pixbuf(cr, f.fond, 0, 0);
    cairo_paint(cr);
  }
  SurfaceDessin surface(PeintreCairo::mesurer, f.peintre.get());
  FenetrePrincipale_Dessiner(surface);
  f.peintre->peindre(cr, surface.operations());
  return FALSE;
}

void curseur(GtkWidget* w, Curseur c) {
  GdkWindow* g = gtk_widget_get_window(w);
  if (g == nullptr) return;
  GdkCursor* k =
      gdk_cursor_new_from_name(gdk_window_get_display(g), c == Curseur::Main ? "pointer" : "default");
  gdk_window_set_cursor(g, k);
  if (k != nullptr) g_object_unref(k);
}

gboolean appui(GtkWidget* w, GdkEventButton* e, gpointer) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  curseur(w, FenetrePrincipale_Appui(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y)));
  gtk_widget_queue_draw(w);
  return TRUE;
}

gboolean relache(GtkWidget* w, GdkEventButton* e, gpointer) {
  if (e->button != 1) return FALSE;
  FenetrePrincipale_Relache(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y));
  gtk_widget_queue_draw(w);
  return TRUE;
}

gboolean deplacement(GtkWidget* w, GdkEventMotion* e, gpointer) {
  const bool web = fenetre().cadre_vue != nullptr && gtk_widget_get_visible(fenetre().cadre_vue);
  curseur(w, FenetrePrincipale_Deplacement(static_cast<int32_t>(e->x),
                                           static_cast<int32_t>(e->y), web));
  gtk_widget_queue_draw(w);
  return FALSE;
}

// Key codes as the key monitor knows them; Control stands for the Command key (the menus'
// shortcuts) and the Super key for Control.
gboolean touche(GtkWidget*, GdkEventKey* e, gpointer) {
  // While the holder-code panel is up its keys are the secure field's: the key monitor would
  // keep them in its capture, which is traced. Escape cancels the panel.
  if (const PanneauCode& p = panneau_code(); p.champ != nullptr) {
    if (e->keyval != GDK_KEY_Escape) return FALSE;
    if (auto echap = p.rappels.echap) echap();
    return TRUE;
  }
  // Escape ends the native table dialog that is up.
  if (!table_gtk().controles.empty() && e->keyval == GDK_KEY_Escape) {
    TableNative_Echap();
    return TRUE;
  }
  // The function keys by the system's codes, with its Function flag.
  static constexpr std::pair<guint, uint16_t> kFonctions[] = {
      {GDK_KEY_F1, 122}, {GDK_KEY_F2, 120}, {GDK_KEY_F3, 99},   {GDK_KEY_F4, 118},
      {GDK_KEY_F5, 96},  {GDK_KEY_F6, 97},  {GDK_KEY_F7, 98},   {GDK_KEY_F8, 100},
      {GDK_KEY_F9, 101}, {GDK_KEY_F10, 109}, {GDK_KEY_F11, 103}, {GDK_KEY_F12, 111}};
  EvenementTouche t;
  switch (e->keyval) {
    case GDK_KEY_Escape: t.code = kToucheEchap; break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: t.code = kToucheRetour; break;
    default: t.code = e->hardware_keycode; break;
  }
  for (const auto& [valeur, code] : kFonctions)
    if (e->keyval == valeur) {
      t.code = code;
      t.modificateurs |= kModificateurFonction;
    }
  if ((e->state & GDK_CONTROL_MASK) != 0) t.modificateurs |= kModificateurCommande;
  if ((e->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0) t.modificateurs |= kModificateurControle;
  if ((e->state & GDK_SHIFT_MASK) != 0) t.modificateurs |= kModificateurMajuscule;
  if ((e->state & GDK_MOD1_MASK) != 0) t.modificateurs |= kModificateurOption;
  if (const gunichar c = gdk_keyval_to_unicode(e->keyval); c != 0) {
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    t.caracteres = utf8;
  }
  return MoniteurClavier_Touche(t) ? TRUE : FALSE;
}

// Closing the window: a running native dialog ends instead; otherwise the user is asked.
gboolean fermeture(GtkWidget*, GdkEvent*, gpointer) {
  if (DialogueNatifActif.en_cours.exchange(0) != 0) {
    TableNative_Terminer();
    return TRUE;
  }
  Fenetre& f = fenetre();
  if (f.alerte_sortie) return TRUE;
  f.alerte_sortie = true;
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(f.fenetre), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "Attention : sortie de l'application.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d),
                                           "Voulez-vous vraiment quitter l'application ?");
  gtk_window_set_title(GTK_WINDOW(d), "Quitter Thelvane");
  gtk_dialog_add_buttons(GTK_DIALOG(d), "_Annuler", 1, "_Quitter Thelvane", 2, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), 1);
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* d, gint reponse, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(d));
                     fenetre().alerte_sortie = false;
                     if (reponse == 2) terminer_boucle();
                   }),
                   nullptr);
  gtk_widget_show_all(d);
  return TRUE;
}

gboolean animer(gpointer) {
  Fenetre& f = fenetre();
  if (f.images_animation.empty()) return G_SOURCE_CONTINUE;
  if (f.image_animation >= f.images_animation.size()) f.image_animation = 0;
  gtk_image_set_from_pixbuf(GTK_IMAGE(f.animation), f.images_animation[f.image_animation]);
  ++f.image_animation;
  return G_SOURCE_CONTINUE;
}

// The CPS card watch of the card side, once a second.
gboolean surveiller_carte(gpointer) {
  SurveillerCartePS();
  return G_SOURCE_CONTINUE;
}

// A live edit of the dialog page: "<element>/<kind><index>:<value>", or "escape".
void message_script(WebKitUserContentManager*, WebKitJavascriptResult* resultat, gpointer) {
  JSCValue* valeur = webkit_javascript_result_get_js_value(resultat);
  if (valeur == nullptr || !jsc_value_is_string(valeur)) return;
  gchar* texte = jsc_value_to_string(valeur);
  const std::string corps = texte == nullptr ? "" : texte;
  g_free(texte);
  Trace_Analyse("Received %s\n", corps.c_str());
  if (corps == "escape") gtk_widget_hide(fenetre().cadre_vue);
  if (RetourDialogue_MessageScript(corps.c_str()) > 0)
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(fenetre().vue_web),
                                        "document.dialog.submit();", -1, nullptr, nullptr,
                                        nullptr, resultat_script, nullptr);
}

// Where the web view may go by itself: the dialog pages and templates (file: URIs below the
// interface and pages folders) and the welcome page. A link or a form of a page never leaves
// for elsewhere.
bool navigation_permise(const std::string& uri) {
  gchar* chemin = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (chemin == nullptr) return false;
  const std::string c = chemin;
  g_free(chemin);
  if (c == fenetre().page_accueil && !c.empty()) return true;
  if (c.find("/../") != std::string::npos) return false;
  char interface[2048];
  Chemin_RepertoireInterface(interface, sizeof interface);
  char pages[2048];
  Chemin_RepertoireTravail("Pages", pages, sizeof pages);
  for (const std::string& base : {std::string(interface), std::string(pages)})
    if (!base.empty() && c.size() > base.size() + 1 && c.compare(0, base.size(), base) == 0 &&
        c[base.size()] == '/')
      return true;
  return false;
}

// Every navigation of the page: a click or a submit while a dialog waits is its answer (the URL
// kept, the navigation cancelled); other loads go only to the dialog's own files.
gboolean decider_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType sorte, gpointer) {
  if (sorte != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = u == nullptr ? "" : u;
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  const uint64_t numero = RetourDialogue_Courant();
  if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) {
    if (numero != 0) {
      ReponseDialogue reponse;
      reponse.sorte = ReponseDialogue::Sorte::Url;
      reponse.url = uri;
      Trace_Analyse("%s URL : %s\n",
                    type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ? "Clicking" : "Submitting",
                    ReponseDialogue_Texte(reponse).c_str());
      RetourDialogue_Repondre(numero, reponse);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!navigation_permise(uri)) {
    Trace_Analyse("Navigation refusee : %s\n", uri.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  Trace_Analyse("Loading URL : %s\n", uri.c_str());
  webkit_policy_decision_use(decision);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Building the window.

class MenuGtk final : public ConstructeurMenu {
 public:
  MenuGtk(GtkWidget* barre, GtkAccelGroup* raccourcis) : raccourcis_(raccourcis) {
    pile_.push_back(barre);
  }
  void separateur() override {
    gtk_menu_shell_append(GTK_MENU_SHELL(pile_.back()), gtk_separator_menu_item_new());
  }
  void article(const char* titre, int32_t tag, char touche, bool actif) override {
    GtkWidget* a = gtk_menu_item_new_with_label(Cp1252VersUtf8(titre).c_str());
    if (touche != 0) {
      const bool majuscule = g_ascii_isupper(touche);
      gtk_widget_add_accelerator(
          a, "activate", raccourcis_, gdk_unicode_to_keyval(g_ascii_tolower(touche)),
          static_cast<GdkModifierType>(GDK_CONTROL_MASK | (majuscule ? GDK_SHIFT_MASK : 0)),
          GTK_ACCEL_VISIBLE);
    }
    if (actif) {
      g_signal_connect(a, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer tag) {
                         Menu_Choisir(GPOINTER_TO_INT(tag));
                       }),
                       GINT_TO_POINTER(tag));
    } else {
      gtk_widget_set_sensitive(a, FALSE);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(pile_.back()), a);
  }
  void debut_sous_menu(const char* titre) override {
    GtkWidget* a = gtk_menu_item_new_with_label(Cp1252VersUtf8(titre).c_str());
    GtkWidget* sous = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sous), raccourcis_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(a), sous);
    gtk_menu_shell_append(GTK_MENU_SHELL(pile_.back()), a);
    pile_.push_back(sous);
  }
  void fin_sous_menu() override { pile_.pop_back(); }

 private:
  GtkAccelGroup* raccourcis_;
  std::vector<GtkWidget*> pile_;
};

// The about window: made once, its texts filled when it is first shown, then brought to the
// front at each request.
// The application's icon: the picture of the bundle's resources that Info.plist names
// (CFBundleIconFile, a bare file name); "" when there is none.
std::string icone_application() {
  const std::optional<std::string> nom = InfoBundle_Valeur("CFBundleIconFile");
  if (!nom || nom->empty() || nom->find('/') != std::string::npos || *nom == "..") return "";
  char bundle[1024];
  Chemin_Bundle(bundle, sizeof bundle);
  const std::string chemin = std::string(bundle) + "/Contents/Resources/" + *nom;
  return fichier_existe(chemin) ? chemin : "";
}

void a_propos() {
  static GtkWidget* fenetre_a_propos = nullptr;
  if (fenetre_a_propos == nullptr) {
    const TextesAPropos& t = APropos_Textes();
    fenetre_a_propos = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(fenetre_a_propos), t.nom.c_str());
    gtk_window_set_resizable(GTK_WINDOW(fenetre_a_propos), FALSE);
    gtk_window_set_transient_for(GTK_WINDOW(fenetre_a_propos), GTK_WINDOW(fenetre().fenetre));
    g_signal_connect(fenetre_a_propos, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                     nullptr);
    GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(boite), 16);
    // The application's icon above the texts: the bundle's picture that Info.plist names.
    if (const std::string icone = icone_application(); !icone.empty())
      gtk_box_pack_start(GTK_BOX(boite), gtk_image_new_from_file(icone.c_str()), FALSE, FALSE, 0);
    for (const std::string* texte : {&t.nom, &t.version, &t.reference, &t.copyright, &t.titre,
                                     &t.adresse_bal, &t.dossier_maj}) {
      GtkWidget* etiquette = gtk_label_new(texte->c_str());
      gtk_label_set_justify(GTK_LABEL(etiquette), GTK_JUSTIFY_CENTER);
      gtk_box_pack_start(GTK_BOX(boite), etiquette, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(fenetre_a_propos), boite);
    gtk_widget_show_all(boite);
  }
  gtk_window_present(GTK_WINDOW(fenetre_a_propos));
}

// The application menu, before the table's menus: the about window and the application's
// termination.
void menu_application(GtkWidget* barre) {
  GtkWidget* titre = gtk_menu_item_new_with_label("ThelvaneOSX");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(titre), menu);
  GtkWidget* apropos = gtk_menu_item_new_with_label("À propos de ThelvaneOSX");
  g_signal_connect(apropos, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer) { a_propos(); }),
                   nullptr);
  GtkWidget* quitter = gtk_menu_item_new_with_label("Quitter ThelvaneOSX");
  g_signal_connect(quitter, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, gpointer) { QuitterApplication(0); }), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), apropos);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quitter);
  gtk_menu_shell_append(GTK_MENU_SHELL(barre), titre);
}

int profil_entier(const char* section, const char* cle, int defaut) {
  return static_cast<int>(
      GetPrivateProfileInt(section, cle, defaut, Chemin_ProfilPrincipal()));
}

void construire_vue_web(Fenetre& f) {
  WebKitUserContentManager* contenu = webkit_user_content_manager_new();
  g_signal_connect(contenu, "script-message-received::interOp", G_CALLBACK(message_script),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(contenu, "interOp");
  f.vue_web = webkit_web_view_new_with_user_content_manager(contenu);
  int x = profil_entier("WebView", "x", static_cast<int>(f.largeur * 0.125 - 20));
  int y = profil_entier("WebView", "y", static_cast<int>(f.hauteur * 0.25 - 28));
  int cx = profil_entier("WebView", "cx", static_cast<int>(f.largeur * 0.75 + 42));
  int cy = profil_entier("WebView", "cy", static_cast<int>(f.hauteur / 3.0 + 14));
  // Built-in option 42 (not in the delivered build): the web view over the whole window.
  if (Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE) != 0) {
    x = 0;
    y = -10;
    cx = f.largeur;
    cy = f.hauteur;
  }
  f.cadre_vue = cadre_vue_new();
  gtk_container_add(GTK_CONTAINER(f.cadre_vue), f.vue_web);
  gtk_overlay_add_overlay(GTK_OVERLAY(f.superposition), f.cadre_vue);
  f.place_vue = GdkRectangle{x, y, cx, cy};
  f.vue_x = x;
  f.vue_y = y;
  f.vue_cx = cx;
  f.vue_cy = cy;
  g_signal_connect(f.vue_web, "decide-policy", G_CALLBACK(decider_navigation), nullptr);
  g_signal_connect(f.vue_web, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* vue, WebKitLoadEvent evenement, gpointer) {
                     if (evenement != WEBKIT_LOAD_FINISHED) return;
                     const gchar* uri = webkit_web_view_get_uri(vue);
                     Trace_Analyse("Page chargee : %s\n", uri == nullptr ? "" : uri);
                   }),
                   nullptr);

  f.fermer_vue = gtk_button_new_with_label("X");
  gtk_widget_set_tooltip_text(f.fermer_vue, "Fermer la vue");
  gtk_widget_set_size_request(f.fermer_vue, kTailleBoutonFermer, kTailleBoutonFermer);
  g_signal_connect(f.fermer_vue, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                     if (const uint64_t n = RetourDialogue_Courant(); n != 0)
                       RetourDialogue_Repondre(n, ReponseDialogue{});
                   }),
                   nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(f.superposition), f.fermer_vue);
  placer_bouton_fermer(x + cx - 34, y + cy - 36);

  const char* maison = g_get_home_dir();
  const std::string accueil = std::string(maison == nullptr ? "" : maison) +
                              "/Documents/bienvenue.html";
  Trace_Analyse("Contenu webview : %s\n", accueil.c_str());
  if (fichier_existe(accueil)) {
    f.page_accueil = accueil;
    gchar* uri = g_filename_to_uri(accueil.c_str(), nullptr, nullptr);
    if (uri != nullptr) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(f.vue_web), uri);
    g_free(uri);
  }
}

void construire_fenetre() {
  Fenetre& f = fenetre();
  MoniteurClavier_Initialiser();
  const std::string images = images_bundle();
  f.peintre = std::make_unique<PeintreCairo>(images);

  // Built-in option 54 (not in the delivered build) has a background of its own and no menus.
  const bool option_54 = Ressource_Existe(kOptionSansMenus) != 0;
  const std::string nom_fond = option_54 ? "FSEdriv.png" : "FSE.png";
  const std::string fond_local = std::string(Chemin_DossierApplication()) + nom_fond;
  const std::string fond = fichier_existe(fond_local) ? fond_local : images + "/" + nom_fond;
  f.fond = gdk_pixbuf_new_from_file(fond.c_str(), nullptr);
  if (f.fond != nullptr) {
    f.largeur = gdk_pixbuf_get_width(f.fond);
    f.hauteur = gdk_pixbuf_get_height(f.fond);
  }

  EffacerPanneaux();
  FenetrePrincipale_Construire(0);
  FenetrePrincipale_DefinirRedessinLigneEtat([] {
    file().executer([] {
      const RectangleZone& m = FenetrePrincipale_MiseEnPage().message;
      if (fenetre().zones != nullptr)
        gtk_widget_queue_draw_area(fenetre().zones, m.x, m.y, m.largeur, m.hauteur);
    });
  });

  f.fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(f.fenetre), Fenetre_Titre().c_str());
  gtk_window_set_resizable(GTK_WINDOW(f.fenetre), FALSE);
  if (const std::string icone = icone_application(); !icone.empty())
    gtk_window_set_default_icon_from_file(icone.c_str(), nullptr);
  g_signal_connect(f.fenetre, "key-press-event", G_CALLBACK(touche), nullptr);
  g_signal_connect(f.fenetre, "delete-event", G_CALLBACK(fermeture), nullptr);

  GtkWidget* boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(f.fenetre), boite);
  GtkAccelGroup* raccourcis = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(f.fenetre), raccourcis);
  GtkWidget* barre = gtk_menu_bar_new();
  menu_application(barre);
  Menu_Preparer();
  if (!option_54) {
    MenuGtk constructeur(barre, raccourcis);
    Menu_Construire(constructeur, Menu_Table(), Menu_NombreEntrees());
  }
  // The window is as wide as its background: the menu bar's items are drawn tight and, should
  // they still not fit, the last ones are cut (the keyboard still reaches them).
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      style, "menubar.thelvane > menuitem { padding: 2px 4px; font-size: 8pt; }", -1, nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(barre), "thelvane");
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  GtkWidget* cadre_menus = f.cadre_menus = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(cadre_menus), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_NEVER);
  gtk_widget_set_size_request(cadre_menus, f.largeur, -1);
  gtk_container_add(GTK_CONTAINER(cadre_menus), barre);
  gtk_box_pack_start(GTK_BOX(boite), cadre_menus, FALSE, FALSE, 0);

  f.fixe = gtk_fixed_new();
  gtk_widget_set_size_request(f.fixe, f.largeur, f.hauteur);
  f.superposition = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(f.superposition), f.fixe);
  g_signal_connect(f.superposition, "get-child-position", G_CALLBACK(place_superposee), nullptr);
  gtk_box_pack_start(GTK_BOX(boite), f.superposition, FALSE, FALSE, 0);
  f.zones = gtk_drawing_area_new();
  gtk_widget_set_size_request(f.zones, f.largeur, f.hauteur);
  gtk_widget_add_events(f.zones, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK);
  g_signal_connect(f.zones, "draw", G_CALLBACK(dessiner_zones), nullptr);
  g_signal_connect(f.zones, "button-press-event", G_CALLBACK(appui), nullptr);
  g_signal_connect(f.zones, "button-release-event", G_CALLBACK(relache), nullptr);
  g_signal_connect(f.zones, "motion-notify-event", G_CALLBACK(deplacement), nullptr);
  gtk_fixed_put(GTK_FIXED(f.fixe), f.zones, 0, 0);
  f.fixe_panneau = gtk_fixed_new();
  gtk_widget_set_size_request(f.fixe_panneau, kLargeurPanneauCode, kHauteurFenetrePanneau);
  gtk_widget_set_no_show_all(f.fixe_panneau, TRUE);
  gtk_box_pack_start(GTK_BOX(boite), f.fixe_panneau, FALSE, FALSE, 0);

  for (int n = 1;; ++n) {
    GdkPixbuf* p = gdk_pixbuf_new_from_file(
        (images + "/Pyra" + std::to_string(n) + ".png").c_str(), nullptr);
    if (p == nullptr) break;
    f.images_animation.push_back(p);
  }
  if (!f.images_animation.empty()) {
    f.animation = gtk_image_new_from_pixbuf(f.images_animation.front());
    gtk_widget_set_size_request(f.animation, kAnimationLargeur, kAnimationHauteur);
    gtk_fixed_put(GTK_FIXED(f.fixe), f.animation, kAnimationX, kAnimationY);
  }
  construire_vue_web(f);
  g_timeout_add(100, animer, nullptr);
  char capture[2] = {};
  const char* defaut_capture = Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE) != 0 ? "O" : "N";
  GetPrivateProfileString(Ini_SectionParametres(), "Mode_auto_Capture", defaut_capture, capture,
                          sizeof capture, Chemin_ProfilPrincipal());
  if (g_ascii_toupper(capture[0]) == 'O') g_timeout_add(1000, surveiller_carte, nullptr);
  gtk_window_move(GTK_WINDOW(f.fenetre), 30, 28);
}

void montrer_fenetre() {
  Fenetre& f = fenetre();
  gtk_widget_show_all(f.fenetre);
  gtk_widget_hide(f.fermer_vue);
  if (f.page_accueil.empty()) gtk_widget_hide(f.cadre_vue);
}

gboolean signal_fin(gpointer) {
  std::printf("Signal recu\n");
  terminer_boucle();
  return G_SOURCE_REMOVE;
}

}  // namespace

int Fenetre_Executer(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "ThelvaneOSX : pas d'écran pour la fenêtre\n");
    return 1;
  }
  file().marquer_thread_principal();
  CoquilleGtk coquille;
  installer(&coquille);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(s, signal_fin, nullptr);

  installer_modeles_pages();
  construire_fenetre();
  if (Application_Demarrer() == 0) std::fprintf(stderr, "ThelvaneOSX : thread non lancé\n");
  montrer_fenetre();
  gtk_main();

  // Waits of the worker on the window end now: boxes answer their default, dialogs Escape.
  file().fermer();
  RetourDialogue_Fermer(true);
  Application_Terminer();
  installer(nullptr);
  std::printf("Fin\n");
  return 0;
}

}  // namespace thelvane::coquille
