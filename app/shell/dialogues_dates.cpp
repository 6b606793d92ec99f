#include "dialogues_dates.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "jour_de_travail.h"
#include "profils.h"
#include "services_installables.h"
#include "services_pont.h"

using namespace thelvane::cp1252;

namespace {

// Command-mode bits: acts from the act flux file, no dialog may be shown, and the companion
// bit cleared with the first when the flux file is missing.
constexpr uint64_t kModeActesFlux = 0x10;
constexpr uint64_t kModeSansDialogue = 0x20;
constexpr uint64_t kModeFluxAnnexe = 0x40;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kIdDate = 900;
constexpr int32_t kIdCase = 600;
constexpr int32_t kIdBouton = 950;
constexpr int32_t kIdPeriode = 500;
// An invoice's line of a history listing cache: its key (the first word, nine characters or the
// longer number an acts file imposed), two blanks, the states of its two parts (FF <state>
// <mark>, FF 80 36, FF <state> <mark>), then, when the invoice has a date, the date column
// FF 80 3C and "JJ/MM/AAAA". The date is taken behind the key, however long the key.
constexpr std::size_t kEtatsApresCle = 2 + 9;
constexpr std::string_view kColonneDate = "\xFF\x80\x3C";
constexpr std::size_t kLongueurDate = 10;

const char* sans_parametre() {
  Service_NonDisponible("Dialogues.parametre_commande");
  return "";
}

auto& parametre_commande() {
  static thelvane::runtime::ServiceInstallable<ParametreCommande_Fonction> s{
      "Dialogues", "parametre_commande", sans_parametre};
  return s;
}
[[maybe_unused]] const bool inscrit = (parametre_commande(), true);

// Where the dialog callbacks put what they read: the model gives them no caller's data.
struct Cibles {
  const char* section = nullptr;
  const char* cle = nullptr;
  char* date = nullptr;
  int32_t* limitee = nullptr;
  int32_t* jours = nullptr;
};

Cibles& cibles() {
  static Cibles c;
  return c;
}

std::string lire(const char* section, const char* cle, const char* fichier) {
  char tampon[256];
  GetPrivateProfileString(section, cle, "", tampon, sizeof tampon, fichier);
  return tampon;
}

// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ; 0 for another form.

int64_t date_de_texte(const std::string& texte) {
  char aaaammjj[9] = {};
  if (texte.size() == 8 && texte[2] == '/' && texte[5] == '/') {
    DateJJMMAAVersAAAAMMJJ(texte.c_str(), aaaammjj);
  } else if (texte.size() == 10 && texte[2] == '/' && texte[5] == '/') {
    DateJJMMAAAAVersAAAAMMJJ(texte.c_str(), aaaammjj);
  } else {
    return 0;
  }
  int64_t valeur = 0;
  return ChaineZVersEntier(aaaammjj, &valeur) == 0 ? valeur : 0;
}

std::string jjmmaa(int64_t date) {
  char aaaammjj[24];
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(date));
  char sortie[9] = {};
  DateAAAAMMJJVersJJMMAA(aaaammjj, sortie);
  return sortie;
}

// The act flux file when the acts come from it ("Actes.par", else "OBActes.par"), else the
// main profile. `selon_mode`: only when the mode says so, and a missing flux file clears the
// mode's flux bits.
std::string source_des_dates(bool selon_mode) {
  const uint64_t mode = Pont_ModeKOB();
  if (selon_mode && (mode & kModeActesFlux) == 0) return Chemin_ProfilPrincipal();
  char chemin[1024];
  for (const char* nom : {"Actes.par", "OBActes.par"})
    if (Chemin_Interface(nom, chemin, sizeof chemin) != 0) return chemin;
  if (selon_mode) Pont_DefinirModeKOB(mode & ~(kModeActesFlux | kModeFluxAnnexe));
  return Chemin_ProfilPrincipal();
}

int32_t ecrire_date_cle(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases, int32_t,
                        int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                        int64_t* dates, int32_t) {
  const Cibles& c = cibles();
  WritePrivateProfileString(c.section, c.cle, cases[0] != 0 ? jjmmaa(dates[0]).c_str() : nullptr,
                            Chemin_ProfilPrincipal());
  return 1;
}

int32_t ecrire_date_sortie(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t,
                           int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                           int64_t* dates, int32_t) {
  if (char* sortie = cibles().date) std::memcpy(sortie, jjmmaa(dates[0]).c_str(), 9);
  return 1;
}

int32_t lire_periode(int64_t, int32_t, char** textes, int32_t, int32_t, int32_t*, int32_t,
                     int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                     int32_t) {
  const int32_t jours = PeriodeRecherche_Jours(textes[0]);
  if (int32_t* l = cibles().limitee) *l = jours < 0 ? 0 : 1;
  if (int32_t* j = cibles().jours; j != nullptr && jours >= 0) *j = jours;
  return 1;
}

// The dialog of a date kept in the main profile under `section`/`cle`.
int32_t dialogue_date_cle(int64_t fenetre, const char* titre, const char* section,
                          const char* cle, int64_t preset, bool enregistree) {
  Dlg_Taille(140, 64);
  Dlg_Textes(1);
  Dlg_Texte(0, "Date :");
  Dlg_TextePosition(0, 10, 8, 24, 8);
  Dlg_Dates(1, kIdDate);
  Dlg_Date(0, preset, 1);
  Dlg_DatePosition(0, 54, 6, 13, 12, 1);
  Dlg_Cases(1, kIdCase);
  Dlg_Case(0, enregistree ? 1 : 0);
  Dlg_CasePosition(0, " Enregistrer la date", 54, 26, 82, 14, 2);
  cibles() = Cibles{section, cle};
  Dlg_SurValidation(ecrire_date_cle);
  return Dlg_Executer(titre, fenetre);
}

// Settles the described invoice date without a dialog: an invalid date is reported and
// nothing is settled.
int32_t sans_dialogue(int64_t fenetre, const char* message) {
  if (Dlg_ToutValide() == 0) {
    KOB_Err_Message(fenetre, message, "Champ de donnée date invalide"_w1252.c_str(),
                    kDrapeauErreur);
    Dlg_Effacer();
    return 0;
  }
  Dlg_Conclure(fenetre);
  return 1;
}

// Whether the host program asked for no dialog: the mode's bit, or an "H" at `position` of the
// command parameter.
bool dialogue_interdit(std::size_t position) {
  if ((Pont_ModeKOB() & kModeSansDialogue) != 0) return true;
  const char* parametre = parametre_commande().en_place()();
  return parametre != nullptr && std::strlen(parametre) > position &&
         parametre[position] == 'H';
}

}  // namespace

ParametreCommande_Fonction DialoguesDates_InstallerParametreCommande(
    ParametreCommande_Fonction f) {
  return parametre_commande().installer(f);
}

int64_t DateDeTravail() {
  const std::string jour =
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aucun_jour);
  int64_t valeur = 0;
  std::from_chars(jour.data(), jour.data() + jour.size(), valeur);
  return valeur;
}

int32_t DlgDateDuJour(int64_t fenetre) {
  const bool enregistree =
      !lire(Ini_SectionParametres(), "Date_du_jour", Chemin_ProfilPrincipal()).empty();
  return dialogue_date_cle(fenetre, "Redéfinir la date du jour"_w1252.c_str(),
                           Ini_SectionParametres(), "Date_du_jour", DateDeTravail(),
                           enregistree);
}

int32_t DlgDatePrescription(int64_t fenetre) {
  const std::string enregistree = lire("Prescription", "Date", Chemin_ProfilPrincipal());
  const int64_t preset = enregistree.empty() ? DateDeTravail() : date_de_texte(enregistree);
  return dialogue_date_cle(fenetre, "Définir la date de début des soins"_w1252.c_str(),
                           "Prescription", "Date", preset, !enregistree.empty());
}

int32_t Facture_ControlerDate(int64_t fenetre, char* date) {
  const std::string source = source_des_dates(true);
  int64_t preset = DateDeTravail();
  if (const std::string d = lire("Facture", "Date", source.c_str()); !d.empty())
    preset = date_de_texte(d);
  Dlg_Taille(120, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Date :");
  Dlg_TextePosition(0, 10, 8, 24, 8);
  Dlg_Dates(1, kIdDate);
  Dlg_Date(0, preset, 1);
  Dlg_DatePosition(0, 50, 6, 13, 12, 1);
  Dlg_Boutons(1, kIdBouton);
  cibles() = Cibles{};
  cibles().date = date;
  Dlg_SurValidation(ecrire_date_sortie);
  if (dialogue_interdit(9))
    return sans_dialogue(fenetre, "Erreur de saisie de la date de facture");
  return Dlg_Executer("Date d'elaboration de la facture", fenetre);
}

int32_t Facture_ControlerDateReferenceAMC(int64_t fenetre, char* date, int32_t nombre_lignes,
                                          const char* const* lignes) {
  const std::string source = source_des_dates(false);
  // The texts hold the lines and "Date retenue": at most 511 lines.
  const int32_t n = nombre_lignes < 0 ? 0 : (nombre_lignes > 511 ? 511 : nombre_lignes);
  Dlg_Taille(140, 12 * n + 44);
  Dlg_Textes(n + 1);
  for (int32_t i = 0; i < n; ++i) {
    Dlg_Texte(i, lignes != nullptr && lignes[i] != nullptr ? lignes[i] : "");
    Dlg_TextePosition(i, 10, 12 * i + 4, 134, 8);
  }
  Dlg_Texte(n, "Date retenue");
  Dlg_TextePosition(n, 10, 12 * n + 8, 44, 8);
  int64_t preset = date != nullptr && date[0] != '\0' ? date_de_texte(date) : DateDeTravail();
  if (const std::string d = lire("AMC", "Date", source.c_str()); !d.empty())
    preset = date_de_texte(d);
  Dlg_Dates(1, kIdDate);
  Dlg_Date(0, preset, 1);
  Dlg_DatePosition(0, 70, 12 * n + 6, 13, 12, 1);
  Dlg_Boutons(1, kIdBouton);
  cibles() = Cibles{};
  cibles().date = date;
  Dlg_SurValidation(ecrire_date_sortie);
  if (dialogue_interdit(11))
    return sans_dialogue(fenetre, "Erreur de saisie de la date de référence AMC"_w1252.c_str());
  return Dlg_Executer("Date de référence AMC"_w1252.c_str(), fenetre);
}

int32_t PeriodeRecherche_Jours(const char* choix) {
  struct Periode {
    const char* texte;
    int32_t jours;
  };
  static const Periode kPeriodes[] = {
      {"Une semaine", 8},
      {"Deux semaines", 15},
      {"Le mois dernier", 31},
      {"Les deux derniers mois", 62},
      {"Les trois derniers mois", 93},
      {"Le semestre dernier", 186},
      {"Durant l'année dernière"_w1252.c_str(), 366},
  };
  if (choix == nullptr) return -1;
  for (const Periode& p : kPeriodes)
    if (std::strcmp(choix, p.texte) == 0) return p.jours;
  return -1;
}

int32_t DlgPeriodeRecherche(int64_t fenetre, int32_t* limitee, int32_t* jours) {
  if (limitee != nullptr) *limitee = 0;
  Dlg_Taille(264, 70);
  Dlg_Textes(2);
  Dlg_Texte(0, " Recherche sur la date ");
  Dlg_TextePosition(0, 12, 10, 242, 8);
  Dlg_Texte(1, " Depuis");
  Dlg_TextePosition(1, 32, 28, 30, 8);
  Dlg_Saisies(1, kIdPeriode);
  Dlg_Saisie(0, "Sans limite de dates");
  Dlg_SaisieListe(0,
                  "Sans limite de dates+Une semaine+Deux semaines+Le mois dernier+"
                  "Les deux derniers mois+Les trois derniers mois+Le semestre dernier+"
                  "Durant l'année dernière"_w1252.c_str());
  Dlg_SaisiePosition(0, 92, 26, 102, 80, 1);
  cibles() = Cibles{};
  cibles().limitee = limitee;
  cibles().jours = jours;
  Dlg_SurValidation(lire_periode);
  return Dlg_Executer("Recherche dans l'historique", fenetre);
}

int32_t Historique_FiltrerCacheParDate(int64_t fenetre, const char* repertoire, const char*,
                                       int32_t mode, int32_t jours) {
  if (repertoire == nullptr) return 0;
  const int64_t limite =
      static_cast<int64_t>(DateRetrancherJours(static_cast<uint64_t>(DateDeTravail()),
                                               static_cast<uint32_t>(jours < 0 ? 0 : jours)));
  // The cache is kept scrambled on disk (a plain one is read as it is): read through the memory
  // files, which take both forms, and never rewritten here.
  const std::string chemin = std::string(repertoire) + "/cache";
  if (!FichierExiste(chemin.c_str())) return 0;
  const int32_t slot = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (slot < 0) return 0;
  std::string texte(static_cast<std::size_t>(std::max<int64_t>(MemFichier_Taille(slot), 0)), '\0');
  MemFichier_Positionner(slot, 0);
  texte.resize(static_cast<std::size_t>(
      std::max<int64_t>(MemFichier_Lire(slot, texte.data(), static_cast<int64_t>(texte.size())), 0)));
  MemFichier_Fermer(slot);
  std::istringstream cache(texte);
  int32_t nombre = 0;
  for (std::string ligne; std::getline(cache, ligne);) {
    bool garder = mode == 0;
    if (mode == 1) {
      const std::optional<std::string> date = HistoriqueCache_DateFacture(ligne);
      garder = date && date_de_texte(*date) >= limite;
    }
    if (!garder) continue;
    Fen_AjouterChaine(fenetre, ligne.c_str());
    Fen_AjouterChaine(fenetre, "\n");
    ++nombre;
  }
  return nombre;
}

std::optional<std::string> HistoriqueCache_DateFacture(std::string_view ligne) {
  const std::size_t cle = ligne.find(' ');
  if (cle == std::string_view::npos) return std::nullopt;
  const std::size_t colonne = cle + kEtatsApresCle;
  if (ligne.size() < colonne + kColonneDate.size() + kLongueurDate ||
      ligne.substr(colonne, kColonneDate.size()) != kColonneDate)
    return std::nullopt;
  return std::string(ligne.substr(colonne + kColonneDate.size(), kLongueurDate));
}
