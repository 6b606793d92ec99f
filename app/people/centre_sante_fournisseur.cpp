/*
 * Lets the user enter a health centre's settings or a supplier practitioner's convention codes,
 * and puts the supplier's codes into a situation of the card zone. Each dialog is filled, then
 * run; its validation callback checks the entries and copies them into a static that the calling
 * function reads once Dlg_Executer has accepted. The centre's values go to CS.par and the
 * supplier's to FR.par, which CompleterSituationFournisseur later reads back. The installer at the
 * end ties the dialogs to their commands and the completion to the practitioner services.
 */
#include "centre_sante_fournisseur.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "reglages_praticien.h"
#include "services_praticiens.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kIdSaisie = 500;
constexpr int32_t kIdEntier = 700;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kGroupeTitulaire = 1;
constexpr int32_t kGroupeSituation = 2;
constexpr std::size_t kSectionMax = 63;
constexpr std::size_t kTexteMax = 255;

// Shared by the dialog that writes FR.par and the completion that reads it, so that both use the
// same bytes for the accented key.
const std::string kSpecialite = "Code_spécialité"_w1252.c_str();

std::string profil_ps(const char* cle, uint32_t taille = 64) {
  return Ini_LireCle("PS", cle, "", Chemin_ProfilPrincipal(), taille);
}

void libelle(int32_t i, const char* texte, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, texte);
  Dlg_TextePosition(i, x, y, l, h);
}

// Every failing rule is reported in turn; the last one stays as the dialog's refusal.
class Refus {
 public:
  explicit Refus(int64_t fenetre) : fenetre_(fenetre) {}
  void si(bool echec, const char* message, const char* titre) {
    if (!echec) return;
    KOB_Err_Message(fenetre_, message, titre, kDrapeauErreur);
    dernier_ = message;
  }
  // 1 to accept the dialog.
  int32_t conclure() const {
    // An empty text stands for "no rule failed", so every message passed to si must be non-empty,
    // or its failure would be shown without refusing the dialog.
    if (dernier_.empty()) return 1;
    Dlg_DefinirMessageRefus(dernier_.c_str());
    return 0;
  }

 private:
  int64_t fenetre_;
  std::string dernier_;
};

// -------------------------------------------------------------------------------------------
// The health centre.

struct SaisieCentre {
  std::string valeurs[4];
};
// The validation callback has no parameter for the caller's data, so the entries pass through this
// single instance to DefinirCentreSante.
SaisieCentre& saisie_centre() {
  static SaisieCentre s;
  return s;
}

// Same order as the dialog's input fields: index i must mean the same entry here, in the stored
// values and in the tables of DefinirCentreSante.
const char* const kClesCentre[] = {"Nom", "Categorie", "Statut_juridique", "Mode_fixation_tarifs"};

// Accepts the centre dialog with 1 or refuses it with 0. The character rule starts at index 1, so
// the name is free text, and titres is shifted by one to match.
int32_t controler_centre(int64_t fenetre, int32_t, char** textes, int32_t nombre, int32_t,
                         int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                         int32_t, int64_t*, int32_t) {
  if (textes == nullptr || nombre < 4) return 0;
  Refus refus(fenetre);
  const char* const titres[] = {"Catégorie de Centre"_w1252.c_str(), "Statut juridique",
                                "Mode de fixation des tarifs"};
  for (int32_t i = 1; i < 4; ++i)
    refus.si(Chaine_EstMajusculeNumerique(textes[i], std::strlen(textes[i])) == 0,
             "Erreur de saisie - caractères illicites"_w1252.c_str(), titres[i - 1]);
  // Stored even when a rule failed; the caller reads them only after an accepted run, whose own
  // validation has overwritten them.
  for (int32_t i = 0; i < 4; ++i) saisie_centre().valeurs[i] = textes[i];
  return refus.conclure();
}

// -------------------------------------------------------------------------------------------
// The supplier.

struct SaisieFournisseur {
  // Convention, speciality, tariff zone and IK zone, in the order of the integer fields;
  // DefinirPSFournisseur writes them out by these indexes.
  int32_t valeurs[4] = {};
};
SaisieFournisseur& saisie_fournisseur() {
  static SaisieFournisseur s;
  return s;
}

int32_t controler_fournisseur(int64_t fenetre, int32_t, char**, int32_t, int32_t, int32_t*,
                              int32_t, int32_t, int32_t* entiers, int32_t nombre, int32_t,
                              double*, int32_t, int32_t, int64_t*, int32_t) {
  // The four entries are read by index below, so a shorter array is refused before any access.
  if (entiers == nullptr || nombre < 4) return 0;
  const int32_t convention = entiers[0], specialite = entiers[1], zone = entiers[2],
                ik = entiers[3];
  Refus refus(fenetre);
  const std::string saisie = "Erreur de saisie";
  refus.si(convention != 1, "Le code est différent de 1"_w1252.c_str(),
           "Erreur de code de convention");
  // Both ends are included: 60 and 68 pass, 59 and 69 do not. Entries 1, 59, 10, 0 bring up two
  // messages, this one and the tariff zone's, and the latter stays as the refusal.
  refus.si(specialite < 60 || specialite > 68, "La spécialité n'est pas celle d'un fournisseur"_w1252.c_str(),
           "Erreur de spécialité de PS"_w1252.c_str());
  refus.si(zone != 0, "Le code de zone tarifaire est incorrect", saisie.c_str());
  refus.si(ik != 0, "Le code de zone IK est incorrect", saisie.c_str());
  for (int32_t i = 0; i < 4; ++i) saisie_fournisseur().valeurs[i] = entiers[i];
  return refus.conclure();
}

// The value right-aligned on its width with leading zeros.
std::string zeros(int32_t valeur, uint64_t largeur) {
  char t[24] = {};
  LongVersTexteZeros(valeur, t, largeur);
  return t;
}

// At least two digits, as the card writes the codes of a situation.
std::string deux_chiffres(int32_t valeur) {
  char t[16];
  // 5 gives "05" and 61 gives "61"; the width is a minimum, so 123 keeps its three digits.
  std::snprintf(t, sizeof t, "%02d", valeur);
  return t;
}

// Field n of occurrence o of group g, or an empty string when it is not found. The bytes are
// copied by length, so the result does not depend on a terminator or on later edits of the zone.
std::string champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}

}  // namespace

// Returns 1 once the settings are written, 0 when the dialog was not accepted.
int32_t DefinirCentreSante(int64_t fenetre) {
  const std::string cs = ReglagesPS_Chemin("CS.par");
  const auto lire = [&](const char* cle, const char* defaut = "") {
    return Ini_LireCle("Centre", cle, defaut, cs.c_str(), 128);
  };
  // The accented key serves only as the default of the unaccented one, so a file holding just
  // "Catégorie" still fills the field. Saving writes "Categorie", which wins from then on.
  const std::string categorie = lire("Categorie", lire("Catégorie"_w1252.c_str()).c_str());
  const std::string initiales[] = {lire("Nom"), categorie, lire("Statut_juridique"),
                                   lire("Mode_fixation_tarifs")};
  struct Ligne {
    const char* libelle;
    int32_t y, tab, max;
    bool obligatoire;
  };
  const Ligne lignes[] = {{"Nom :", 8, 1, 80, true},
                          {"Catégorie :"_w1252.c_str(), 28, 1, 3, true},
                          {"Statut juridique :", 48, 2, 2, false},
                          {"Mode fixation des tarifs :", 68, 3, 2, false}};
  // The Dlg_ calls take no dialog handle and fill one common model, so it is cleared first to keep
  // the fields of an earlier dialog out.
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(154, 104);
  Dlg_Textes(4);
  Dlg_Saisies(4, kIdSaisie);
  for (int32_t i = 0; i < 4; ++i) {
    const Ligne& l = lignes[i];
    libelle(i, l.libelle, 10, l.y, i == 0 ? 32 : 82, 8);
    Dlg_Saisie(i, initiales[i].c_str());
    // The name's label is 32 wide, which leaves room for a long field from 46; the other labels
    // end at 10 + 82 = 92, and their short fields start at 116.
    if (i == 0)
      Dlg_SaisiePosition(i, 46, l.y - 2, 94, 12, l.tab);
    else
      Dlg_SaisiePosition(i, 116, l.y - 2, 24, 12, l.tab);
    Dlg_SaisieLongueurMax(i, l.max);
    Dlg_SaisieObligatoire(i, l.obligatoire ? 1 : 0);
  }
  Dlg_SurValidation(controler_centre);
  // Nothing has been written so far, so leaving the dialog here keeps CS.par as it was.
  if (Dlg_Executer("Définir les paramètres Centre de Santé"_w1252.c_str(), fenetre) == 0) return 0;
  Ini_PreparerFichierPrive(cs.c_str());
  for (int32_t i = 0; i < 4; ++i)
    WritePrivateProfileString("Centre", kClesCentre[i], saisie_centre().valeurs[i].c_str(),
                              cs.c_str());
  Ini_ViderSiModifie(cs.c_str());
  return 1;
}

int32_t DefinirPSFournisseur(int64_t fenetre) {
  const std::string numero = ReglagesPS_NumeroFacturation();
  // The third character decides: "012" passes and "021" does not. The length test must come first,
  // as it guards the index.
  if (numero.size() < 3 || numero[2] != '2') {
    KOB_Err_Message(fenetre, "Le PS n'est pas un PS fournisseur",
                    "Paramétrage non autorisé"_w1252.c_str(), kDrapeauErreur);
    return 0;
  }
  const std::string nom = profil_ps("Nom");
  // Name and number joined by an underscore, such as "NOM_012345678", the form
  // CompleterSituationFournisseur builds from the card's fields.
  std::string section = nom + "_" + numero;
  if (section.size() > kSectionMax) section.resize(kSectionMax);
  std::string entete = nom + " " + profil_ps("Prénom"_w1252.c_str()) + " (" + numero +
                       profil_ps("Clé"_w1252.c_str(), 8) + ")";
  if (entete.size() > kTexteMax) entete.resize(kTexteMax);
  // The fields start from the main profile's PS section, not from what an earlier run wrote to
  // FR.par. Without a speciality key the field shows 0, which the validation refuses until a code
  // from 60 to 68 is entered.
  const auto entier_ps = [](const char* cle, int32_t defaut) {
    return static_cast<int32_t>(GetPrivateProfileInt("PS", cle, defaut, Chemin_ProfilPrincipal()));
  };
  struct Champ {
    const char* libelle;
    int32_t x, y;
    int32_t valeur;
    Dlg_FonctionControle controle;
  };
  const Champ champs[] = {
      {"Code de convention", 24, 20, entier_ps("Code_convention", 1), ChaineVersEntierUnChiffre},
      {"Code de spécialité"_w1252.c_str(), 192, 20, entier_ps(kSpecialite.c_str(), 0),
       ChaineVersEntierDeuxChiffres},
      {"Code de zone tarif.", 24, 36, entier_ps("Code_zone_tarifaire", 0),
       ChaineVersEntierDeuxChiffres},
      {"Code de zone IK", 192, 36, entier_ps("Code_zone_IK", 0), ChaineVersEntierUnChiffre}};
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(360, 76);
  Dlg_Textes(5);
  libelle(0, entete.c_str(), 24, 4, 240, 8);
  Dlg_Entiers(4, kIdEntier);
  for (int32_t i = 0; i < 4; ++i) {
    const Champ& c = champs[i];
    // Text 0 is the heading, so the label of field i is text i + 1. Its input starts 88 to the
    // right, 16 past the end of the 72-wide label.
    libelle(i + 1, c.libelle, c.x, c.y, 72, 8);
    Dlg_Entier(i, c.valeur, 0);
    Dlg_EntierControle(i, c.controle);
    Dlg_EntierPosition(i, c.x + 88, c.y - 2, 56, 12, i + 1);
  }
  Dlg_SurValidation(controler_fournisseur);
  if (Dlg_Executer(
          "Définition des données conventionnelles d'un praticien fournisseur"_w1252.c_str(),
          fenetre) == 0)
    return 0;
  const std::string fr = ReglagesPS_Chemin("FR.par");
  Ini_PreparerFichierPrive(fr.c_str());
  const int32_t* v = saisie_fournisseur().valeurs;
  // Widths differ by code: a tariff zone of 0 is written "00" and an IK zone of 0 is written "0".
  // The completion reads them back as integers, so the padding does not matter there.
  const std::pair<const char*, std::string> cles[] = {{"Code_convention", zeros(v[0], 1)},
                                                      {kSpecialite.c_str(), zeros(v[1], 2)},
                                                      {"Code_zone_tarifaire", zeros(v[2], 2)},
                                                      {"Code_zone_IK", zeros(v[3], 1)}};
  for (const auto& [cle, valeur] : cles)
    WritePrivateProfileString(section.c_str(), cle, valeur.c_str(), fr.c_str());
  Ini_ViderSiModifie(fr.c_str());
  return 1;
}

// Returns the zone's new used length, which the caller must take over, or utilise unchanged when
// there is no zone, no FR.par or no successful rewrite.
uint64_t CompleterSituationFournisseur(int64_t, int32_t n, uint8_t* zone, uint64_t capacite,
                                       uint64_t utilise) {
  const std::string fr = ReglagesPS_Chemin("FR.par");
  if (zone == nullptr || !FichierExiste(fr.c_str())) return utilise;
  std::string section = ReglagesPS_NumeroFacturation();
  // The section named by the billing number alone has priority. When its convention code is
  // missing or 0, the name is built from the holder's field 6 and field 9 of situation n, and all
  // the codes below come from that section.
  if (GetPrivateProfileInt(section.c_str(), "Code_convention", 0, fr.c_str()) == 0)
    section = champ(zone, utilise, kGroupeTitulaire, 1, 6) + "_" +
              champ(zone, utilise, kGroupeSituation, n, 9);
  const auto entier = [&](const char* cle, int32_t defaut) {
    return static_cast<int32_t>(GetPrivateProfileInt(section.c_str(), cle, defaut, fr.c_str()));
  };
  const int32_t convention = entier("Code_convention", 0);
  const int32_t specialite = entier(kSpecialite.c_str(), 0);
  const int32_t tarif = entier("Code_zone_tarifaire", 0);
  // 9 marks a missing key, because 0 is a real value here: 0 writes "00" into field 16, while 9
  // leaves the card's code in place.
  const int32_t ik = entier("Code_zone_IK", 9);
  // The codes go in together or not at all: a situation half completed would bill under a mix
  // of the card's codes and the supplier's.
  const auto reecrite = ReglagesPS_ZoneReecrite(
      zone, capacite, utilise, "CompleterSituationFournisseur",
      [&](uint8_t* copie, uint64_t capacite_copie, uint64_t u) {
        const auto remplacer = [&](int32_t f, const std::string& v) {
          // The return value is the change in length; adding it to u lets the next replacement
          // work on the current end of the copy.
          u += KOB_Replace_field(kGroupeSituation, n, f, copie, capacite_copie, u, v.data(),
                                 v.size());
        };
        // With 1, 61, 0 and 0 in the file, fields 13 to 16 become "1", "61", "00" and "00", and
        // fields 17 to 19 become "0". A convention or speciality below 1 keeps the card's field.
        if (convention >= 1) remplacer(13, std::to_string(convention));
        if (specialite >= 1) remplacer(14, deux_chiffres(specialite));
        remplacer(15, deux_chiffres(tarif));
        if (ik != 9) remplacer(16, deux_chiffres(ik));
        for (int32_t f = 17; f <= 19; ++f) remplacer(f, "0");
        return u;
      });
  if (!reecrite) return utilise;
  // The caller's zone changes only here, after all the replacements were made on the copy.
  std::memcpy(zone, reecrite->data(), reecrite->size());
  return reecrite->size();
}

void CentreSanteFournisseur_Installer() {
  // IDM_CS.
  Commande_DefinirGestionnaire(125, [](int64_t fenetre, CodeCommande) { DefinirCentreSante(fenetre); });
  // PS Fournisseur..., after a card read.
  Commande_DefinirGestionnaire(9126, [](int64_t fenetre, CodeCommande) {
    if (Garde_CartePS_B(fenetre, "Définition d'un PS Fournisseur"_w1252.c_str()) == 0) return;
    DefinirPSFournisseur(fenetre);
  });
  // The other practitioner services keep what their owners installed.
  ServicesPraticiens s = ServicesPraticiens_Definir(ServicesPraticiens{});
  // The call above put an empty set in place to get the current one back, so the second call is
  // needed to restore the other services along with this one.
  s.CompleterSituationFournisseur = CompleterSituationFournisseur;
  ServicesPraticiens_Definir(s);
}
