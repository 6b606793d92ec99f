/*
 * Turns the layout record and the profile into a table of clickable zones, mouse presses into
 * pending commands, and the panel state into draw operations. FenetrePrincipale_Construire fills
 * the layout and the zones that the mouse and drawing functions then use, so it comes first. A
 * press is resolved to a zone identifier, then to a fixed command or to a user button's profile
 * entry. Drawing ends by clearing an atomic flag, which is what a thread waiting in
 * FenetrePrincipale_AttendreRedessin polls. Values from outside the shell pass through a
 * replaceable set of services with built-in fallbacks.
 */
#include "fenetre_principale.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "boucle.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "mode_commande.h"
#include "panneaux.h"
#include "profils.h"
#include "ressources.h"
#include "services_installables.h"
#include "tables_tab.h"

EtatDialogueNatif DialogueNatifActif;

namespace {

using namespace thelvane::cp1252;
using thelvane::runtime::Service;
using thelvane::runtime::ServicesInstallables;

constexpr int32_t kMaximumZones = 999;
constexpr int32_t kIdentifiantNouveau = 77;
constexpr int32_t kIdentifiantEnregistrer = 185;
// User button n has zone 23 + n, so the twelve buttons take zones 24 to 35.
constexpr int32_t kPremierBoutonUtilisateur = 24;
constexpr int32_t kNombreBoutonsUtilisateur = 12;

// The layout and the zones are plain data for the main thread; the two atomics are the members
// that may be touched from another thread.
struct EtatFenetre {
  MiseEnPage mise_en_page;
  TableGadgets gadgets;
  std::atomic<int32_t> redessin_en_attente{0};
  std::atomic<void (*)()> redessiner_ligne_etat{nullptr};
};

EtatFenetre& etat() {
  static EtatFenetre e;
  return e;
}

// The values of the start-up collection that the configuration load kept; an empty text when
// the value is not set.
bool valeur_demarrage(const char* nom, char* tampon, uint64_t taille) {
  // Emptied before the lookup, so a caller that ignores the result still reads an empty text when
  // the value is not set.
  if (tampon != nullptr && taille > 0) tampon[0] = '\0';
  return Configuration_LireValeurDemarrage(nom, tampon, taille);
}

// The invoice display belongs to the invoice builder; until it is there, the window says once
// that its invoice texts are not drawn.
void facture_non_disponible(const MiseEnPage&) {
  static std::atomic<bool> dit{false};
  // The exchange lets only the first call report, although this runs at every drawing.
  if (!dit.exchange(true)) Service_NonDisponible("ImprimerFacture");
}

auto& services() {
  // Built on first use with the two fallbacks above; each Service entry ties a name to the member
  // it stands for.
  static ServicesInstallables famille(
      "fenetre", ServicesFenetre{valeur_demarrage, facture_non_disponible},
      Service{"lire_valeur_xml", &ServicesFenetre::lire_valeur_xml},
      Service{"imprimer_facture", &ServicesFenetre::imprimer_facture});
  return famille;
}

// Reads a text of at most `taille` characters from the main profile. The buffer has one more byte
// for the terminator, and the result is cut at the first null so that its size is the text's
// length.
std::string lire(const char* section, const char* cle, const char* defaut, std::size_t taille) {
  std::string tampon(taille + 1, '\0');
  GetPrivateProfileString(section, cle, defaut, tampon.data(), static_cast<uint32_t>(taille + 1),
                          Chemin_ProfilPrincipal());
  tampon.resize(std::strlen(tampon.c_str()));
  return tampon;
}

// The default goes through the profile read as text, so it applies when the key is missing. A
// value that does not start with a number gives 0, not the default, and trailing text is ignored:
// "12px" gives 12.
int32_t lire_entier(const char* section, const char* cle, int32_t defaut) {
  const std::string v = lire(section, cle, std::to_string(defaut).c_str(), 31);
  char* fin = nullptr;
  const long n = std::strtol(v.c_str(), &fin, 10);
  return fin == v.c_str() ? 0 : static_cast<int32_t>(n);
}

bool oui(const char* section, const char* cle, bool defaut) {
  return Ini_LireOuiNon(section, cle, defaut ? 1 : 0, Chemin_ProfilPrincipal()) != 0;
}

// Adds a zone whose table index and identifier are the same number, which is what lets
// FenetrePrincipale_CommandeZone switch on zone numbers. A null `bulle` adds no tooltip.
void ajouter(TableGadgets& t, int32_t i, const RectangleZone& r, const char* bulle) {
  Gadget_AjouterSimple(&t, i, i, r.x, r.y, r.largeur, r.hauteur);
  if (bulle != nullptr) Gadget_DefinirInfoBulle(&t, i, bulle);
}

// User button n (1 ... 12): its default rectangle from the bar buttons (1 to 6) or the detail
// entry (7 to 12), the profile's section `Bouton<n>` over it.
void ajouter_bouton_utilisateur(TableGadgets& t, const MiseEnPage& m, int32_t n) {
  RectangleZone d;
  if (n <= 6) {
    const RectangleZone& b = m.barre[static_cast<std::size_t>(n - 1)];
    // Just under bar button n, 10 pixels to the left and overlapping its bottom edge by 3 pixels.
    d = {b.x - 10, b.y + b.hauteur - 3, b.largeur, b.hauteur};
  } else {
    // Buttons 7 to 12 go down the left edge in steps of half the detail entry's height. With a
    // height of 20, button 7 starts 20 pixels below the top of the detail entry, button 8 30
    // pixels and button 12 70 pixels.
    d = {0, m.detail.y + m.detail.hauteur * (n - 5) / 2, m.detail.largeur, m.detail.hauteur};
  }
  const std::string section = "Bouton" + std::to_string(n);
  const char* s = section.c_str();
  const int32_t x = lire_entier(s, "x", d.x);
  const int32_t y = lire_entier(s, "y", d.y);
  // The inner read is the default of the outer one: "l" wins over "cx", which wins over the
  // layout's width. The height follows the same order with "h" and "cy".
  const int32_t l = lire_entier(s, "l", lire_entier(s, "cx", d.largeur));
  const int32_t h = lire_entier(s, "h", lire_entier(s, "cy", d.hauteur));
  // The colour settings and "cs" are passed on as -1 when the profile does not give them.
  const int32_t r = lire_entier(s, "r", -1);
  const int32_t v = lire_entier(s, "v", -1);
  const int32_t b = lire_entier(s, "b", -1);
  const int32_t cs = lire_entier(s, "cs", -1);
  const std::string texte = lire(s, "Texte", "", 127);
  const std::string aide = lire(s, "Texte_aide", "", 127);
  const int32_t i = kPremierBoutonUtilisateur - 1 + n;
  // Without a text the button is a plain zone with no label, still clickable and still given its
  // tooltip.
  if (!texte.empty()) {
    Gadget_DefinirLibelle(&t, i, i, texte.c_str(), x, y, l, h, r, v, b, cs);
  } else {
    Gadget_AjouterSimple(&t, i, i, x, y, l, h);
  }
  Gadget_DefinirInfoBulle(&t, i, aide.c_str());
}

// Mode, parameter and command of a user button's `Commande`: its first character is an
// interaction letter, the rest the command's parameter.
void commande_bouton_utilisateur(int32_t n) {
  const std::string commande =
      lire(("Bouton" + std::to_string(n)).c_str(), "Commande", "", 31);
  // An empty `Commande` leaves the mode, the parameter and any pending command as they were.
  if (commande.empty()) return;
  // The cast keeps Windows-1252 letters above 127 from becoming negative codes. For a `Commande`
  // of "X12", X selects the mode and "12" becomes the parameter.
  Mode_KOB = CodeInteraction(0, static_cast<unsigned char>(commande[0]), 1);
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", commande.c_str() + 1);
  // Stored last, so that the mode and the parameter are already in place when the command becomes
  // pending.
  DefinirCommandeEnAttente(CommandeDepuisInteraction(static_cast<uint32_t>(Mode_KOB)));
}

const char* mode_securisation(char lettre) {
  switch (lettre) {
    case 'D': return "Désynchronisé"_w1252.c_str();
    case 'G': return "Dégradé"_w1252.c_str();
    case 'I': return "Oska B2";
    case 'M': return "Korum sans Orbile";
    case 'T': return "TLA en visite";
    // Also the answer for a null character, which is what an unset type gives.
    default: return "Sécurisé"_w1252.c_str();
  }
}

// The letter is compared as it is, so a lower-case one falls to the default, unlike the securing
// mode, whose letter is put in upper case first.
const char* nature(char lettre) {
  switch (lettre) {
    case 'M': return "Maternité"_w1252.c_str();
    case 'G': return "Soins médicaux gratuits"_w1252.c_str();
    case 'A': return "Accident du travail";
    default: return "Maladie";
  }
}

// Writes everything but the zones, in a fixed order, onto the surface. The runtime's own text
// drawing, used by the invoice display at the end, reaches the same list only while this surface
// is the current one.
void dessiner_textes(SurfaceDessin& s, const MiseEnPage& m, const PanneauxInformation& p) {
  const ServicesFenetre& svc = services().en_place();
  // Colour 9 (red) marks a status of kind 2, colour 0 (black) the others; a width of 0 means no
  // centring.
  if (p.etat_texte[0] != '\0')
    s.texte(m.message.x + m.retrait_x, m.message.y + m.retrait_y, 0, p.etat_sorte == 2 ? 9 : 0,
            255, 10, p.etat_texte.data());

  char date[16] = {};
  char xml[64] = {};
  // A date from the value collection takes precedence over the system date. It is first converted
  // to the form DateDuJour gives, so that one conversion below serves both sources.
  if (svc.lire_valeur_xml("Date_du_jour", xml, sizeof xml) && xml[0] != '\0') {
    DateJJMMAAVersAAAAMMJJ(xml, date);
  } else {
    DateDuJour(date);
  }
  char jjmmaa[16] = {};
  DateAAAAMMJJVersJJMMAA(date, jjmmaa);
  s.texte(m.indicateur.x + m.retrait_x, m.indicateur.y + m.retrait_y, m.indicateur.largeur - 15,
          0, 255, 10, jjmmaa);

  char type[8] = {};
  svc.lire_valeur_xml("FSE_Type", type, sizeof type);
  // toupper needs a value in the unsigned char range; an unset type leaves a null character, which
  // selects the default mode.
  const char lettre = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  s.texte(m.selecteur.x + m.retrait_x, m.selecteur.y + m.retrait_y, 0, 7, 255, 10,
          mode_securisation(lettre));

  // Without an invoice number neither summary line is drawn.
  if (p.facture_numero[0] != '\0') {
    const int32_t x = m.etat.x + m.retrait_x;
    const int32_t y = m.etat.y + m.retrait_y;
    std::string ligne = (p.facture_voyant == 1 ? "Facture réalisée : "_w1252.c_str()
                                               : "Facture en cours : ");
    ligne += p.facture_numero.data();
    s.texte(x, y, 0, 7, 255, 10, ligne.c_str());
    // The second line is built from the nature, the two third-party payment flags and the
    // situation. Nature M with both flags at O gives "Maternité - TP A.M.O. - TP A.M.C."; a flag
    // other than O gives "HTP A.M.O." for the first and nothing for the second.
    ligne = nature(p.facture_nature[0]);
    ligne += " - ";
    ligne += p.facture_tp_amo[0] == 'O' ? "TP A.M.O." : "HTP A.M.O.";
    if (p.facture_tp_amc[0] == 'O') ligne += " - TP A.M.C.";
    char situation[128] = {};
    const uint64_t n = std::strlen(p.situation_code.data());
    // The situation is added only when there is a code and the table lookup answers 1, so an
    // unknown code leaves no trailing dash.
    if (n > 0 && Table_Lire(p.situation_code.data(), n, 1, "SitPdS", situation,
                            sizeof situation) == 1) {
      ligne += " - ";
      ligne += situation;
    }
    s.texte(x, y + 12, 0, 7, 255, 10, ligne.c_str());
  }

  static constexpr const char* kFeuxPanneau[3] = {"feu0c", "feuvc", "feurc"};
  static constexpr const char* kFeuxFacture[3] = {"feu0", "feuv", "feur"};
  // The light's value is the index into the picture names, hence the range check: a value outside
  // 0 to 2 draws no light.
  if (p.ps_voyant >= 0 && p.ps_voyant <= 2)
    DessinerImage(kFeuxPanneau[p.ps_voyant], &s, m.feu_ps.x, m.feu_ps.y);
  if (p.benef_voyant >= 0 && p.benef_voyant <= 2)
    DessinerImage(kFeuxPanneau[p.benef_voyant], &s, m.feu_ob.x, m.feu_ob.y);
  if (p.facture_voyant >= 0 && p.facture_voyant <= 2)
    DessinerImage(kFeuxFacture[p.facture_voyant], &s, m.feu_fs_x, m.feu_fs_y);

  svc.imprimer_facture(m);
}

}  // namespace

ServicesFenetre Fenetre_DefinirServices(const ServicesFenetre& s) {
  return services().installer(s);
}

// Fills the layout first, because every zone rectangle is derived from it, then empties the table
// before adding zones. Zone numbers are fixed rather than counted, so leaving out an optional zone
// does not shift the others.
void FenetrePrincipale_Construire(int64_t fenetre) {
  // The window's services family exists from here on, so that the start-up report names the
  // services it still lacks.
  services();
  EtatFenetre& e = etat();
  e.mise_en_page = MiseEnPage_Construire();
  const MiseEnPage& m = e.mise_en_page;
  TableGadgets& t = e.gadgets;
  Gadget_Initialiser(fenetre, &t);
  const char* carte_ps = "Lire une carte CPS...";
  const char* carte_ob = "Lire une carte Orbile...";
  ajouter(t, 1, m.bouton_ps, carte_ps);
  ajouter(t, 2, m.panneau_ps, nullptr);
  ajouter(t, 3, m.feu_ps, carte_ps);
  ajouter(t, 4, m.bouton_ob, carte_ob);
  ajouter(t, 5, m.panneau_bnf, "Info patient éventuelle..."_w1252.c_str());
  ajouter(t, 6, m.feu_ob, carte_ob);
  ajouter(t, 7, m.detail,
          "Saisir des données d'actes élémentaires en mode détail..."_w1252.c_str());
  const RectangleZone& c = m.colonnes[2];
  // One zone covers the third column and two amount columns, less 6 pixels: widths of 100, 50 and
  // 50 give 194.
  ajouter(t, 8,
          {c.x, c.y, c.largeur + m.montants[1].largeur + m.montants[0].largeur - 6, c.hauteur},
          nullptr);
  ajouter(t, 9, m.reglement, "Saisir un règlement..."_w1252.c_str());
  ajouter(t, 10, m.bouton_fs, "Finaliser et formater une FSE/DRE...");
  ajouter(t, 11, m.marques[0], nullptr);
  ajouter(t, 12, m.marques[1], nullptr);
  // Zone 13 exists only when resource 9 does; otherwise nothing on the picture leads to its
  // command.
  if (Ressource_Existe(9))
    ajouter(t, 13, m.envoi, "Tout formater et télétransmettre..."_w1252.c_str());
  // The order must follow that of the layout's bar and of cases 14 to 19 in
  // FenetrePrincipale_CommandeZone, since tooltip, rectangle and command are matched by position
  // alone.
  const char* const barre[6] = {
      "Saisir les données d'une attestation AMC..."_w1252.c_str(),
      "Saisir un (nouvel) acte...",
      "Appeler l'assistance ZUV...",
      "Finaliser et sécuriser la facture en cours..."_w1252.c_str(),
      "Editer la quittance de la facture en cours...",
      "Editer l'historique des factures.."};
  for (int32_t k = 0; k < 6; ++k)
    ajouter(t, 14 + k, m.barre[static_cast<std::size_t>(k)], barre[k]);
  ajouter(t, 20, m.logo, "Accéder à des informations Editeur"_w1252.c_str());
  ajouter(t, 21, m.selecteur,
          "Sélectionner le mode de fonctionnement / sécurisation..."_w1252.c_str());
  const char* parametres = Ini_SectionParametres();
  if (oui(parametres, "Enregistre_Patients", false)) {
    const RectangleZone& n = m.colonnes[1];
    // Here the identifier differs from the table index: zone 22 answers 77 and zone 23 answers
    // 185, and neither has a command in FenetrePrincipale_CommandeZone.
    Gadget_DefinirLibelle(&t, 22, kIdentifiantNouveau, "Nouveau ...", n.x, n.y, n.largeur - 16,
                          12, -1, -1, -1, -1);
    Gadget_DefinirInfoBulle(&t, 22,
                            "Créer un nouvel acte ou exécuter une facture type..."_w1252.c_str());
    // Nested on purpose in effect: this setting defaults to yes but counts only when
    // `Enregistre_Patients` is on.
    if (oui(parametres, "Bouton_enregistre_facture_patient", true)) {
      Gadget_DefinirLibelle(&t, 23, kIdentifiantEnregistrer, "Enregistrer ...", n.x + 8,
                            n.y + n.hauteur, n.largeur - 16, 12, -1, -1, -1, -1);
      Gadget_DefinirInfoBulle(&t, 23,
                              "Enregistrer les actes en cours sans formater de FSE...");
    }
  }
  for (int32_t n = 1; n <= kNombreBoutonsUtilisateur; ++n) {
    // A user button is off unless its key in `Actions` says yes; its own section is read only
    // then.
    if (oui("Actions", ("Bouton" + std::to_string(n)).c_str(), false))
      ajouter_bouton_utilisateur(t, m, n);
  }
}

const MiseEnPage& FenetrePrincipale_MiseEnPage() { return etat().mise_en_page; }
TableGadgets& FenetrePrincipale_Gadgets() { return etat().gadgets; }

// A light shares the command of the button beside it. User buttons give 0 here, because
// FenetrePrincipale_Appui handles them before asking.
int32_t FenetrePrincipale_CommandeZone(int32_t identifiant) {
  switch (identifiant) {
    case 1: case 3: return 42;
    case 4: case 6: return 45;
    case 7: case 8: case 15: return 61;
    case 9: return 186;
    case 10: case 17: return 64;
    case 13: return 96;
    case 14: return 49;
    case 16: return 60;
    case 18: return 80;
    case 19: return 100;
    case 21: return 33;
    default: return 0;
  }
}

Curseur FenetrePrincipale_Appui(int32_t x, int32_t y) {
  Curseur curseur = Curseur::Fleche;
  const int32_t id =
      Gadget_Evenement(&etat().gadgets, kGadgetAppui, kMaximumZones, x, y, &curseur);
  // Identifier 26 gives 26 - 24 + 1 = 3, so the command is read from section `Bouton3` at the
  // moment of the press.
  if (id >= kPremierBoutonUtilisateur &&
      id < kPremierBoutonUtilisateur + kNombreBoutonsUtilisateur) {
    commande_bouton_utilisateur(id - kPremierBoutonUtilisateur + 1);
  } else if (const int32_t code = FenetrePrincipale_CommandeZone(id); code != 0) {
    DefinirCommandeEnAttente(code);
  }
  // The arrow comes back after a press in every case.
  return Curseur::Fleche;
}

void FenetrePrincipale_Relache(int32_t x, int32_t y) {
  if (DialogueNatifActif.en_cours.load() != 0) return;
  Gadget_Evenement(&etat().gadgets, kGadgetRelache, kMaximumZones, x, y);
}

Curseur FenetrePrincipale_Deplacement(int32_t x, int32_t y, bool vue_web_visible) {
  Curseur curseur = Curseur::Fleche;
  if (DialogueNatifActif.en_cours.load() != 0 || vue_web_visible) return curseur;
  Gadget_Evenement(&etat().gadgets, kGadgetDeplacement, kMaximumZones, x, y, &curseur);
  return curseur;
}

// Takes one copy of the panel state so that the texts, the lights and the button states of a
// drawing agree. The surface is made current before the texts, which need it, and the zones are
// enabled before they are drawn, so that they appear in their new state.
void FenetrePrincipale_Dessiner(SurfaceDessin& surface) {
  EtatFenetre& e = etat();
  const PanneauxInformation p = Panneaux_Lire();
  Dessin_DefinirSurfaceCourante(&surface);
  dessiner_textes(surface, e.mise_en_page, p);
  // "Nouveau" needs both cards read and no invoice done; "Enregistrer" also acts to save.
  const bool nouveau = p.ps_voyant == 1 && p.benef_voyant == 1 && p.facture_voyant != 1;
  Gadget_Activer(&e.gadgets, 22, nouveau ? 1 : 0);
  // Zone 23 needs, beyond the conditions of zone 22, a first list that is not empty.
  Gadget_Activer(&e.gadgets, 23, nouveau && p.liste_a[0] != '\0' ? 1 : 0);
  Gadget_Redessiner(&surface, &e.gadgets);
  // The surface belongs to the caller, so the pointer must not outlive this call.
  Dessin_DefinirSurfaceCourante(nullptr);
  // Done last, since it releases the waiting thread, which takes it to mean that the drawing is
  // complete.
  e.redessin_en_attente.store(0);
}

// Must not be called on the thread that draws: it would block the very drawing it waits for until
// the limit runs out.
bool FenetrePrincipale_AttendreRedessin(bool visible, void (*demander)(void*), void* contexte,
                                        std::chrono::milliseconds limite) {
  if (!visible) return true;
  int32_t libre = 0;
  // Moves the flag from 0 to 1 in one step, so that of several requests only one posts a redraw.
  // The flag is raised before `demander`, because a drawing that finished earlier would clear it
  // too soon and leave this wait to run to its limit.
  if (!etat().redessin_en_attente.compare_exchange_strong(libre, 1)) return true;
  demander(contexte);
  // The steady clock keeps the limit right when the system time is changed.
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (etat().redessin_en_attente.load() != 0) {
    if (std::chrono::steady_clock::now() >= fin) {
      // The window did not draw in time: the next request asks again.
      etat().redessin_en_attente.store(0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void RedessinerLigneEtat() {
  // Loaded once into a local, so the pointer tested is the pointer called even if it is replaced
  // in between; with none installed, nothing happens.
  if (auto f = etat().redessiner_ligne_etat.load()) f();
}

void FenetrePrincipale_DefinirRedessinLigneEtat(void (*redessiner)()) {
  etat().redessiner_ligne_etat.store(redessiner);
}

// Services installed through Fenetre_DefinirServices stay in place; a test that replaces them has
// to restore them itself.
void FenetrePrincipale_ReinitialiserPourTests() {
  EtatFenetre& e = etat();
  e.mise_en_page = MiseEnPage{};
  Gadget_Initialiser(0, &e.gadgets);
  e.redessin_en_attente.store(0);
  e.redessiner_ligne_etat.store(nullptr);
  DialogueNatifActif.en_cours.store(0);
  DialogueNatifActif.resultat.store(0);
}
