/*
 * Lets a holder register the practitioner who may replace him, then rewrites the zone of that
 * practitioner's card so that it carries the holder's identity and situation. The two halves meet
 * in RP.par: registration, opened by command 36, writes the list of holders, a copy of the
 * holder's [PS] keys and the period allowed; the later choice reads them back in that order. The
 * choice and the removal of a holder are reached through the practitioner services table. The
 * dialog callbacks take no context of their own, so each dialog shares a static object with its
 * callback, to be set before the dialog runs.
 */
#include "praticiens_remplacants.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "panneaux.h"
#include "profils.h"
#include "reglages_praticien.h"
#include "services_coquille.h"
#include "services_pont.h"
#include "services_praticiens.h"
#include "specialites.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kIdSaisie = 500;
constexpr int32_t kIdDate = 900;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kSorteAvertissement = 2;
constexpr int32_t kChampErreur = 3;
constexpr int32_t kGroupeTitulaire = 1;
constexpr int32_t kGroupeSituation = 2;
// Seven numbers of 8 characters with their '+' take 62 characters and fit; an eighth would make
// 71. Reads ask for one more byte, for the terminator.
constexpr std::size_t kListeMax = 63;
// A holder list shorter than this is a single billing number (8 characters).
constexpr std::size_t kListeUnique = 9;
// The replacing practitioner is filed under his number without its key: an identifier
// "00012345678" read from the card is cut to "0001234567", the form in which the dialog gives it.
constexpr std::size_t kIdentifiantMax = 10;

// Section of RP.par with one key per replacing practitioner's number, its value being the
// '+'-separated billing numbers of the holders he may replace. Each of those numbers names in turn
// the section holding that holder's details.
const char* const kTitulaires = "Titulaires";

// The holder's [PS] keys copied into his section of RP.par (a plain array: clang 14 fails on
// accented literals inside a vector's braced list).
constexpr const char* kClesTitulaire[] = {
    "Numéro_situation"_w1252.c_str(), "Code_civilité"_w1252.c_str(),
    "Nom",
    "Prénom"_w1252.c_str(),
    "Numéro"_w1252.c_str(),
    "Clé"_w1252.c_str(),
    "ADELI",
    "Code_spécialité"_w1252.c_str(),
    "Mode_exercice",
    "Secteur_activité"_w1252.c_str(),
    "Type_identif_structure",
    "Numéro_identif_structure"_w1252.c_str(),
    "Clé_identif_structure"_w1252.c_str(),
    "Raison_sociale_structure",
    "Code_convention",
    "Code_zone_tarifaire",
    "Code_zone_IK",
    "Code_agrément_1"_w1252.c_str(),
    "Code_agrément_2"_w1252.c_str(),
    "Code_agrément_3"_w1252.c_str()};

std::string rp_par() { return ReglagesPS_Chemin("RP.par"); }

// Empty items are kept, so that the ranks of two parallel lists still match: "+31/12/2024" gives
// an empty item, then the date. An empty text gives one empty item, not an empty vector.
std::vector<std::string> items(const std::string& liste) {
  std::vector<std::string> v;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = liste.find('+', debut);
    v.push_back(liste.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) return v;
    debut = fin + 1;
  }
}

// The separator goes in only once the text has begun, so leading empty items would vanish; the
// caller drops empty items beforehand.
std::string joindre(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& i : v) s += (s.empty() ? "" : "+") + i;
  return s;
}

// An absent field and an empty one both give an empty text. The length comes from the zone, whose
// fields are not taken to be terminated.
std::string texte_champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t f) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, f, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}

// The digits are split by division: 20240315 gives 15, then 202403 % 100 = 3, then 2024, written
// "15/03/2024".
std::string jjmmaaaa(int64_t aaaammjj) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d/%02d/%04d", static_cast<int>(aaaammjj % 100),
                static_cast<int>(aaaammjj / 100 % 100), static_cast<int>(aaaammjj / 10000));
  return t;
}

// ---------------------------------------------------------------------------------------------
// The holder's dialog.

// The holder's billing number, the dialog's values read by its validation.
struct Saisie {
  // Set by DlgPraticienRemplacant before the dialog runs, since the validation receives only the
  // values typed.
  std::string titulaire;
};
Saisie& saisie() {
  static Saisie s;
  return s;
}

// The number is taken by value: the letter is replaced for the key calculation alone, "2A1234567"
// being checked as "211234567", while the caller goes on to store the number with its letter.
bool identifiant_valide(std::string numero, const std::string& cle) {
  // The second character of a Corsican department number ("2A", "2B") counts as its digit.
  if (numero.size() > 1 && (numero[1] == 'A' || numero[1] == 'a')) numero[1] = '1';
  if (numero.size() > 1 && (numero[1] == 'B' || numero[1] == 'b')) numero[1] = '2';
  return CleLuhn_Verifier(numero.c_str(), static_cast<int32_t>(numero.size()), cle.c_str(),
                          static_cast<int32_t>(cle.size())) != 0;
}

// Writes three things to RP.par: the holder in the replacing practitioner's list, the holder's
// section, and the dates under the replacing practitioner's number. The number is filtered in
// place before it serves as a key, and one left empty or blank writes nothing.
void enregistrer(const std::string& titulaire, std::string numero, int64_t debut, int64_t fin) {
  if (!numero.empty()) FiltrerChampMajuscule(numero.data(), numero.size());
  if (numero.find_first_not_of(' ') == std::string::npos) return;
  const std::string fichier = rp_par();
  Ini_PreparerFichierPrive(fichier.c_str());
  const std::string liste = Ini_LireCle(kTitulaires, numero.c_str(), "", fichier.c_str(),
                                        kListeMax + 1);
  if (liste.empty()) {
    WritePrivateProfileString(kTitulaires, numero.c_str(), titulaire.c_str(), fichier.c_str());
  } else {
    // A holder already listed is not added twice, and a list that would pass 63 characters is left
    // as it stands. In both cases the holder's section and the start date below are still
    // refreshed.
    std::vector<std::string> v = items(liste);
    bool present = false;
    for (const std::string& i : v) present = present || i == titulaire;
    const std::string allongee = liste + "+" + titulaire;
    if (!present && allongee.size() <= kListeMax)
      WritePrivateProfileString(kTitulaires, numero.c_str(), allongee.c_str(), fichier.c_str());
  }
  // The copy is made now because the holder's card is the one in [PS]; when the replacement takes
  // place, [PS] is no longer a source for his details. A key missing there is written empty,
  // replacing any earlier value.
  for (const char* cle : kClesTitulaire) {
    const std::string v = Ini_LireCle("PS", cle, "", Chemin_ProfilPrincipal(), kListeMax + 1);
    WritePrivateProfileString(titulaire.c_str(), cle, v.c_str(), fichier.c_str());
  }
  // Without a start date the authorisation begins on the working date.
  const int64_t depart = debut > 0 ? debut : ReglagesPS_DateTravail();
  WritePrivateProfileString(numero.c_str(), "Dates_1", jjmmaaaa(depart).c_str(), fichier.c_str());
  if (fin > 0)
    WritePrivateProfileString(numero.c_str(), "Dates_2", jjmmaaaa(fin).c_str(), fichier.c_str());
  Ini_ViderSiModifie(fichier.c_str());
}

// Answers 1 to let the dialog close and 0 to keep it open with the refusal message. The ranks in t
// and d are those given to the fields when the dialog was built: number, key, then start and end
// dates.
int32_t valider_remplacant(int64_t fenetre, int32_t, char** t, int32_t t_nombre, int32_t,
                           int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*,
                           int32_t, int32_t, int64_t* d, int32_t d_nombre) {
  const std::string numero = t != nullptr && t_nombre > 0 && t[0] != nullptr ? t[0] : "";
  const std::string cle = t != nullptr && t_nombre > 1 && t[1] != nullptr ? t[1] : "";
  // Both fields left empty confirm the dialog without registering anybody; one filled without the
  // other still goes through the key check.
  if (numero.empty() && cle.empty()) return 1;
  if (!identifiant_valide(numero, cle)) {
    const std::string message = "Erreur de saisie de la clé ou du numéro"_w1252.c_str();
    KOB_Err_Message(fenetre, message.c_str(), "Numéro d'identification"_w1252.c_str(),
                    kDrapeauErreur);
    Dlg_DefinirMessageRefus(message.c_str());
    return 0;
  }
  const int64_t debut = d != nullptr && d_nombre > 0 ? d[0] : 0;
  const int64_t fin = d != nullptr && d_nombre > 1 ? d[1] : 0;
  enregistrer(saisie().titulaire, numero, debut, fin);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The holder chosen by a replacing practitioner.

struct Choix {
  std::string titulaire;
};
Choix& choix() {
  static Choix c;
  return c;
}

// Hands the picked number to choisir_titulaire through choix(), cut to the 8 characters of a
// billing number.
int32_t valider_choix(int64_t, int32_t, char** t, int32_t t_nombre, int32_t, int32_t*, int32_t,
                      int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                      int32_t) {
  std::string v = t != nullptr && t_nombre > 0 && t[0] != nullptr ? t[0] : "";
  if (v.size() > 8) v.resize(8);
  choix().titulaire = v;
  return 1;
}

// An empty list or a lone number is answered at once: "75112345" has 8 characters and opens no
// dialog, "75112345+75198765" has 17 and does. The result is empty when there is no holder or the
// dialog is cancelled, which the caller takes as no replacement.
std::string choisir_titulaire(int64_t fenetre, const std::string& liste) {
  if (liste.size() < kListeUnique) return liste;
  // A number picked in an earlier dialog must not be returned by this one.
  choix() = Choix{};
  Dlg_Taille(124, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "N° titulaires :"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Saisies(1, kIdSaisie);
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_SaisiePosition(0, 66, 6, 46, 48, 1);
  Dlg_SaisieObligatoire(0, 1);
  Dlg_SurValidation(valider_choix);
  if (Dlg_Executer("Choix d'un titulaire à remplacer"_w1252.c_str(), fenetre) == 0) return {};
  return choix().titulaire;
}

// A period (s, e) is in force on day d when d is known and within it; 0 is an open end.
bool en_vigueur(int64_t s, int64_t e, int64_t d) {
  if (d == 0) return false;
  // With both ends 0 the third case holds, so a period without dates is in force on any known day.
  // Both bounds are included: a period ending on 20240315 still covers that day.
  return (s == 0 && e >= d) || (s <= d && e >= d) || (s <= d && e == 0);
}

// Start and end dates are paired by rank, and one period covering the working date is enough. The
// periods are filed under the replacing practitioner alone, so they apply whichever holder was
// chosen.
bool autorisation_en_vigueur(const std::string& remplacant) {
  const std::string fichier = rp_par();
  const auto debuts = items(Ini_LireCle(remplacant.c_str(), "Dates_1", "", fichier.c_str()));
  const auto fins = items(Ini_LireCle(remplacant.c_str(), "Dates_2", "", fichier.c_str()));
  const int64_t jour = ReglagesPS_DateTravail();
  // The longer list sets the count; a rank missing from the shorter one reads as 0, an open end.
  for (std::size_t i = 0; i < std::max(debuts.size(), fins.size()); ++i) {
    const int64_t s = i < debuts.size() ? ReglagesPS_LireDate(debuts[i]) : 0;
    const int64_t e = i < fins.size() ? ReglagesPS_LireDate(fins[i]) : 0;
    if (en_vigueur(s, e, jour)) return true;
  }
  return false;
}

// Situation n and the holder's identity rewritten from his section of RP.par.
uint64_t reecrire(const std::string& titulaire, int32_t n, uint8_t* z, uint64_t capacite,
                  uint64_t u) {
  const std::string fichier = rp_par();
  const auto valeur = [&](const char* cle) {
    return Ini_LireCle(titulaire.c_str(), cle, "", fichier.c_str(), kListeMax + 1);
  };
  const auto entier = [&](const char* cle, int32_t defaut) {
    return static_cast<int32_t>(
        GetPrivateProfileInt(titulaire.c_str(), cle, defaut, fichier.c_str()));
  };
  const auto remplacer = [&](int32_t g, int32_t o, int32_t f, const std::string& v) {
    u += KOB_Replace_field(g, o, f, z, capacite, u, v.data(), v.size());
  };
  const auto si_renseigne = [&](int32_t g, int32_t o, int32_t f, const char* cle) {
    if (const std::string v = valeur(cle); !v.empty()) remplacer(g, o, f, v);
  };
  const auto deux_chiffres = [](int32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d", v);
    return std::string(t);
  };
  // A code missing from the section: the card's one-digit code gains its leading zero.
  const auto zero_devant = [&](int32_t f) {
    u += KOB_Extend_field(kGroupeSituation, n, f, z, capacite, u, 1, "0", 1);
  };
  si_renseigne(kGroupeTitulaire, 1, 5, "Code_civilité"_w1252.c_str());
  si_renseigne(kGroupeTitulaire, 1, 6, "Nom");
  si_renseigne(kGroupeTitulaire, 1, 7, "Prénom"_w1252.c_str());
  // 9 serves as the default for a missing key, so that a mode 0 in the section is still carried
  // over; the IK zone and the approvals below use the same test.
  if (const int32_t mode = entier("Mode_exercice", 9); mode != 9)
    remplacer(kGroupeSituation, n, 2, std::to_string(mode));
  si_renseigne(kGroupeSituation, n, 4, "Secteur_activité"_w1252.c_str());
  si_renseigne(kGroupeSituation, n, 5, "Type_identif_structure");
  si_renseigne(kGroupeSituation, n, 6, "Numéro_identif_structure"_w1252.c_str());
  si_renseigne(kGroupeSituation, n, 7, "Clé_identif_structure"_w1252.c_str());
  // Written even when empty, unlike the keys around it: the name of the replacing practitioner's
  // own structure must not stay beside the holder's number.
  remplacer(kGroupeSituation, n, 8, valeur("Raison_sociale_structure"));
  // ADELI holds the identifier type followed by the identifier, whose last character is its key:
  // "800012345678" gives "8" in field 2, "00012345678" in field 3 and "8" in field 4.
  if (const std::string adeli = valeur("ADELI"); !adeli.empty()) {
    remplacer(kGroupeTitulaire, 1, 2, adeli.substr(0, 1));
    remplacer(kGroupeTitulaire, 1, 3, adeli.substr(1));
    remplacer(kGroupeTitulaire, 1, 4, adeli.substr(adeli.size() - 1));
  }
  si_renseigne(kGroupeSituation, n, 9, "Numéro"_w1252.c_str());
  si_renseigne(kGroupeSituation, n, 10, "Clé"_w1252.c_str());
  if (const int32_t c = entier("Code_convention", 0); c >= 1)
    remplacer(kGroupeSituation, n, 13, std::to_string(c));
  // Three cases: no code in the section pads the card's own, a code of 1 or more replaces it on
  // two digits (1 becomes "01"), and a code of 0 leaves the field untouched.
  const std::string specialite = "Code_spécialité"_w1252.c_str();
  if (valeur(specialite.c_str()).empty())
    zero_devant(14);
  else if (const int32_t s = entier(specialite.c_str(), 0); s >= 1)
    remplacer(kGroupeSituation, n, 14, deux_chiffres(s));
  if (const int32_t t = entier("Code_zone_tarifaire", 0); t > 0)
    remplacer(kGroupeSituation, n, 15, std::to_string(t));
  if (valeur("Code_zone_IK").empty())
    zero_devant(16);
  else if (const int32_t ik = entier("Code_zone_IK", 9); ik != 9)
    remplacer(kGroupeSituation, n, 16, deux_chiffres(ik));
  const char* agrements[] = {"Code_agrément_1"_w1252.c_str(), "Code_agrément_2"_w1252.c_str(),
                             "Code_agrément_3"_w1252.c_str()};
  // The three approvals go to the consecutive fields 17, 18 and 19.
  for (int32_t i = 0; i < 3; ++i) {
    if (const int32_t a = entier(agrements[i], 9); a != 9)
      remplacer(kGroupeSituation, n, 17 + i, std::to_string(a));
  }
  return u;
}

void rapporter(int64_t fenetre, const char* ligne_etat, const char* message) {
  AfficherChampPanneau(fenetre, kChampErreur, ligne_etat);
  KOB_Err_Message(fenetre, message, "Praticien remplaçant"_w1252.c_str(), kDrapeauErreur);
}

// IDM_PSRP: only a holder's card, and not a biologist's.
void commande_remplacant(int64_t fenetre, CodeCommande) {
  // The guard comes first, as the checks that follow read the card held in ZonePS.
  if (Garde_CartePS_B(fenetre, "Praticien remplaçant"_w1252.c_str()) == 0) return;
  const int32_t n = ReglagesPS_Situation();
  if (EstSituationRemplacant(n, ZonePS.donnees, ZonePS.utilise) != 0) {
    rapporter(fenetre, "Le PS lu n'est pas un titulaire",
              "Paramétrage impossible de la part d'un remplaçant"_w1252.c_str());
    return;
  }
  int64_t specialite = 0;
  KOB_Get_field_int(kGroupeSituation, n, 14, ZonePS.donnees, ZonePS.utilise, &specialite);
  if (EstSpecialiteLB(static_cast<int32_t>(specialite)) != 0) {
    rapporter(fenetre, "Le PS lu est un biologiste",
              "Paramétrage impossible de la part d'un biologiste"_w1252.c_str());
    return;
  }
  DlgPraticienRemplacant(fenetre);
}

}  // namespace

int32_t DlgPraticienRemplacant(int64_t fenetre) {
  // Must precede the dialog: both the title and the validation take the holder's number from here.
  saisie() = Saisie{ReglagesPS_NumeroFacturation()};
  const std::string aux = Ini_LireCle("PS_Aux", "ADELI", "", Chemin_ProfilPrincipal(), 64);
  // The auxiliary card's ADELI prefills the fields without its first character, the identifier
  // type, and with its last one apart as the key: "800012345678" gives "0001234567" and "8". The
  // size tests matter, since substr(1) on an empty text would throw.
  const std::string numero = aux.size() > 2 ? aux.substr(1, aux.size() - 2) : "";
  const std::string cle = aux.empty() ? "" : aux.substr(aux.size() - 1);
  Dlg_Taille(228, 64);
  Dlg_Textes(3);
  Dlg_Texte(0, "Numéro id. - clé :"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 74, 8);
  Dlg_Texte(1, "Eventuellement du :");
  Dlg_TextePosition(1, 10, 28, 74, 8);
  Dlg_Texte(2, "au");
  Dlg_TextePosition(2, 148, 28, 14, 8);
  Dlg_Saisies(2, kIdSaisie);
  Dlg_Saisie(0, numero.c_str());
  Dlg_SaisiePosition(0, 86, 6, 60, 12, 1);
  // The number, the key and both dates are optional, which lets the validation accept an empty
  // dialog and fill in a missing start date.
  Dlg_SaisieObligatoire(0, 0);
  Dlg_Saisie(1, cle.c_str());
  Dlg_SaisiePosition(1, 150, 6, 8, 12, 2);
  Dlg_SaisieLongueurMax(1, 1);
  Dlg_SaisieObligatoire(1, 0);
  Dlg_Dates(2, kIdDate);
  for (int32_t i = 0; i < 2; ++i) {
    Dlg_Date(i, 0, 1);
    Dlg_DateObligatoire(i, 0);
  }
  Dlg_DatePosition(0, 84, 26, 13, 12, 3);
  Dlg_DatePosition(1, 164, 26, 13, 12, 4);
  Dlg_SurValidation(valider_remplacant);
  const std::string titre = "Praticien remplaçant de "_w1252.c_str() + saisie().titulaire;
  return Dlg_Executer(titre.c_str(), fenetre);
}

// Answers the used length of the zone, which is the one received whenever the replacement does not
// take place: no holder, authorisation not in force, rewrite that does not fit, or session
// declined. In each of those cases the zone's bytes are untouched.
uint64_t ChoisirTitulaireRemplace(int64_t fenetre, int32_t n, uint8_t* zone, uint64_t capacite,
                                  uint64_t utilise) {
  if (zone == nullptr) return utilise;
  std::string remplacant = texte_champ(zone, utilise, kGroupeTitulaire, 1, 3);
  if (remplacant.size() > kIdentifiantMax) remplacant.resize(kIdentifiantMax);
  const std::string fichier = rp_par();
  const std::string liste =
      Ini_LireCle(kTitulaires, remplacant.c_str(), "", fichier.c_str(), kListeMax + 1);
  const std::string titulaire = choisir_titulaire(fenetre, liste);
  if (titulaire.empty()) return utilise;
  if (!autorisation_en_vigueur(remplacant)) {
    CapturerSignalement(fenetre,
                        "Autorisations de remplacement non effectives à la date du jour"_w1252.c_str(),
                        "Avertissement", kSorteAvertissement, 1);
    return utilise;
  }
  // The rewrite is made on a copy first: one that would not fit leaves everything as it was.
  const auto reecrite = ReglagesPS_ZoneReecrite(
      zone, capacite, utilise, "Remplacement de PS",
      [&](uint8_t* copie, uint64_t c, uint64_t u) { return reecrire(titulaire, n, copie, c, u); });
  if (!reecrite) return utilise;
  const char* profil = Chemin_ProfilPrincipal();
  // The session is asked for once per holder: after acceptance his number stays as a key of
  // [Remplacement], and later choices skip the question. Any answer other than 2 abandons the
  // replacement before anything is written.
  if (Ini_LireCle("Remplacement", titulaire.c_str(), "", profil).empty()) {
    if (BoiteMessage(fenetre,
                     "Voulez-vous activer la session de remplacement pour le PS en cours ?",
                     "Session de remplacement non activée"_w1252.c_str(), 0x10 | 0x20) != 2)
      return utilise;
    WritePrivateProfileString("Remplacement", titulaire.c_str(), remplacant.c_str(), profil);
  }
  // The replacing practitioner's name, first name and identifier have to be saved before the copy
  // below, which overwrites those same fields with the holder's.
  WritePrivateProfileString("PS", "Nom_origine",
                            texte_champ(zone, utilise, kGroupeTitulaire, 1, 6).c_str(), profil);
  WritePrivateProfileString("PS", "Prénom_origine"_w1252.c_str(),
                            texte_champ(zone, utilise, kGroupeTitulaire, 1, 7).c_str(), profil);
  const std::string idnat = texte_champ(zone, utilise, kGroupeTitulaire, 1, 2) +
                            texte_champ(zone, utilise, kGroupeTitulaire, 1, 3);
  WritePrivateProfileString("PS", "Idnat_origine", idnat.c_str(), profil);
  std::memcpy(zone, reecrite->data(), reecrite->size());
  return reecrite->size();
}

// Takes the holder out of this practitioner's list and deletes the holder's whole section, which
// the null key asks for. When he was the last one, the list is written empty, and an empty list
// later means no replacement.
void SupprimerTitulaire(const char* remplacant, const char* titulaire) {
  if (remplacant == nullptr || titulaire == nullptr) return;
  const std::string fichier = rp_par();
  std::vector<std::string> v;
  for (std::string& i : items(
           Ini_LireCle(kTitulaires, remplacant, "", fichier.c_str(), kListeMax + 1)))
    if (i != titulaire && !i.empty()) v.push_back(std::move(i));
  WritePrivateProfileString(kTitulaires, remplacant, joindre(v).c_str(), fichier.c_str());
  WritePrivateProfileString(titulaire, nullptr, nullptr, fichier.c_str());
  Ini_ViderSiModifie(fichier.c_str());
}

void PraticiensRemplacants_Installer() {
  Commande_DefinirGestionnaire(36, commande_remplacant);
  // Setting an empty table gives back the one in place, so the two entries are added to it and
  // those installed by others are kept when it is set again.
  ServicesPraticiens s = ServicesPraticiens_Definir(ServicesPraticiens{});
  s.ChoisirTitulaireRemplace = ChoisirTitulaireRemplace;
  s.SupprimerTitulaire = SupprimerTitulaire;
  ServicesPraticiens_Definir(s);
}
