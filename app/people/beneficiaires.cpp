/*
 * Works on the beneficiaries held by a patient card zone: counts them, has one chosen, and builds
 * the texts and file identifiers that name them. The link between the functions is the rank stored
 * under [Bénéficiaire] in the main profile: selection writes it, and the identifier, ADR, ALD and
 * ADRi functions read it back, so it should be set after a new card is read. The reading and
 * reference dates are kept in the same section. Zone fields are handled as views into the zone,
 * and the results are copied into buffers or profile keys.
 */
#include "beneficiaires.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "appels_kob.h"
#include "assertions_cps.h"
#include "chemins.h"
#include "choix_liste.h"
#include "choix_listes.h"
#include "commande.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dialogues_dates.h"
#include "erreurs_kob.h"
#include "lecteurs_pcsc.h"
#include "lecture_carte.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

// Every field is read through the zone library's walks, which stay inside the used length: a
// beneficiary, a field or a group that the zone does not hold reads as empty. The identifiers
// that name patient files are built from card texts: one that would not be a bare file name is
// refused (empty) rather than used as a path.

namespace {

// The groups and fields of the card summary zone read here.
constexpr int32_t kGroupeAssure = 4;
constexpr int32_t kChampImmatriculation = 2;
// The n-th occurrence of this group is beneficiary n, and n is the rank stored in the profile.
constexpr int32_t kGroupeBeneficiaire = 5;
constexpr int32_t kChampNom = 1;
constexpr int32_t kChampPrenom = 3;
constexpr int32_t kChampNaissance = 5;
constexpr int32_t kChampRangGemellaire = 6;
constexpr int32_t kChampQualite = 7;
// Looked up with the beneficiary's rank as its occurrence, like group 5.
constexpr int32_t kGroupeADR = 7;
constexpr int32_t kChampResultatADR = 5;

// The reading date used when [KORUM-Orbile] `Date_lec_fixe` is "O" (its default).
constexpr const char* kDateLectureFixe = "20120601";
// The choice list's and item's bounds.
constexpr std::size_t kTailleListe = 4096;
constexpr std::size_t kTailleElement = 128;
// The terminator is included, so an identifier has at most 127 characters.
constexpr std::size_t kTailleIdentifiant = 128;
constexpr int32_t kDrapeauErreur = 0x08;  // the message box's error icon

// The module's state: the online rights request's running flag and the static texts of the
// key conversions.
struct Etat {
  int32_t adri_en_cours = 0;
  int32_t definition_amc_en_cours = 0;
  // The two conversions return pointers to these arrays. Such a pointer stays valid, but its text
  // is replaced by the next call of the same conversion. Having one array for each lets a result
  // of both be held together.
  char identifiant_cle[kTailleIdentifiant] = {};
  char identifiant_flux[kTailleIdentifiant] = {};
};

Etat& etat() {
  static Etat e;
  return e;
}

const char* section_beneficiaire() { return "Bénéficiaire"_w1252.c_str(); }
const char* cle_date_reference() { return "Date_référence"_w1252.c_str(); }
const char* profil() { return Chemin_ProfilPrincipal(); }

// The view points into the zone itself: it must not be used after the zone is modified or
// released. Occurrence 0, the rank stored for a card without beneficiaries, is refused here and
// reads as empty.
std::string_view champ(int32_t groupe, int32_t occurrence, int32_t n, const uint8_t* zone,
                       uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || occurrence < 1 ||
      KOB_Find_field(groupe, occurrence, n, zone, utilise, &d, &l) == 0)
    return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

// A field that reads as an unsigned decimal number.
bool nombre_non_signe(std::string_view texte) {
  // An empty text is not a number. NombreBeneficiaires relies on this to stop at a group without a
  // qualité.
  if (texte.empty() || texte.size() > 11) return false;
  return std::all_of(texte.begin(), texte.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Eight characters read as an AAAAMMJJ number; 0 when they are not eight digits.
uint32_t date_numerique(std::string_view texte) {
  // Only length and digits are checked, not the calendar: "20120601" gives 20120601, while
  // "2012061" and "2012/6/1" give 0.
  if (texte.size() != 8) return 0;
  uint32_t v = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

// At most eight characters of a date into a terminated buffer.
void huit_caracteres(std::string_view date, char (&sortie)[9]) {
  // Clearing the nine bytes supplies the terminator whatever the length copied. The copy is
  // skipped for an empty view, whose data pointer may be null.
  std::memset(sortie, 0, sizeof sortie);
  if (!date.empty()) std::memcpy(sortie, date.data(), std::min<std::size_t>(date.size(), 8));
}

// Pads to eight digits, so a date of 0 becomes "00000000" and not an empty text.
std::string date_texte(uint32_t date) {
  char t[16];
  std::snprintf(t, sizeof t, "%08u", date);
  return t;
}

// A "JJ/MM/AA" date of the main profile, taken on at most eight characters, as AAAAMMJJ text;
// empty when the key is missing or empty.
std::string date_profil(const char* section, const char* cle) {
  // Nine bytes hold exactly "JJ/MM/AA" and its terminator; anything longer in the profile is cut
  // there.
  char lu[9] = {};
  GetPrivateProfileString(section, cle, "", lu, sizeof lu, profil());
  if (lu[0] == '\0') return {};
  char aaaammjj[9] = {};
  DateJJMMAAVersAAAAMMJJ(lu, aaaammjj);
  return std::string(aaaammjj, strnlen(aaaammjj, 8));
}

// The inverse of date_profil. The stored form has a two-digit year, so the century is not kept and
// must be worked out again on reading.
void ecrire_date_profil(const char* cle, std::string_view aaaammjj) {
  char source[9];
  huit_caracteres(aaaammjj, source);
  char jjmmaa[9] = {};
  DateAAAAMMJJVersJJMMAA(source, jjmmaa);
  WritePrivateProfileString(section_beneficiaire(), cle, jjmmaa, profil());
}

uint32_t rang_enregistre() {
  return GetPrivateProfileInt(section_beneficiaire(), "Rang", 1, profil());
}

void enregistrer_rang(uint32_t rang) {
  WritePrivateProfileString(section_beneficiaire(), "Rang", std::to_string(rang).c_str(),
                            profil());
}

// The insured person's registration number of beneficiary n: from the n-th group 4 when the
// zone holds a second one, else from the first.
std::string_view immatriculation(const uint8_t* zone, uint64_t utilise, int32_t n) {
  // With a single group 4 the number is shared: beneficiary 3 then takes it from occurrence 1.
  const int32_t o = KOB_Struct_exists(kGroupeAssure, 2, zone, utilise) != 0 ? n : 1;
  return champ(kGroupeAssure, o, kChampImmatriculation, zone, utilise);
}

// The birth date (at most eight characters, AAAAMMJJ) as "JJ/MM/AAAA".
std::string naissance_jjmmaaaa(std::string_view aaaammjj) {
  char source[9];
  huit_caracteres(aaaammjj, source);
  char jjmmaaaa[11] = {};
  DateAAAAMMJJVersJJMMAAAA(source, jjmmaaaa);
  return std::string(jjmmaaaa, strnlen(jjmmaaaa, 10));
}

// Appends texts within a buffer of `taille` bytes: a part only when its length is below the
// room left, a separator only when more than one byte of room is left.
class TexteBorne {
 public:
  // One byte is set aside for the terminator, so length written plus room left stays equal to
  // taille - 1. A size of 0 leaves no room and the buffer is never touched.
  TexteBorne(char* sortie, std::size_t taille)
      : sortie_(sortie), reste_(taille == 0 ? 0 : taille - 1) {
    if (taille != 0) sortie_[0] = '\0';
  }
  void partie(std::string_view texte) {
    // A part is written whole or not at all. With a buffer of 10 the room is 9: a text of 9 is
    // dropped, one of 8 is kept and leaves 1, after which separators are refused too.
    if (texte.size() >= reste_) return;
    ecrire(texte);
  }
  void separateur(char c) {
    if (reste_ <= 1) return;
    ecrire(std::string_view(&c, 1));
  }
  int32_t longueur() const { return static_cast<int32_t>(longueur_); }

 private:
  // Does no bounds check of its own; partie and separateur have to make sure of the room before
  // calling it.
  void ecrire(std::string_view texte) {
    if (texte.empty()) return;
    std::memcpy(sortie_ + longueur_, texte.data(), texte.size());
    longueur_ += texte.size();
    reste_ -= texte.size();
    sortie_[longueur_] = '\0';
  }
  char* sortie_;
  std::size_t reste_;
  std::size_t longueur_ = 0;
};

// A patient file identifier is a bare file name, without a NUL byte that would hide what
// follows it, else nothing.
int32_t identifiant_sur(char* sortie, std::size_t taille, int32_t longueur) {
  // A strnlen below the recorded length shows that a field brought a NUL byte in. The name check
  // alone would see only the text before it. A refusal empties the buffer as well, so a caller
  // that ignores the length still gets no name.
  if (longueur == 0 || (strnlen(sortie, static_cast<std::size_t>(longueur)) ==
                            static_cast<std::size_t>(longueur) &&
                        Chemin_NomSimple(sortie) != 0))
    return longueur;
  if (taille != 0) sortie[0] = '\0';
  return 0;
}

// Cuts at 127 characters first and checks afterwards, so the test bears on the name that will
// really be used. A NUL inside the text makes strlen differ from n.
void copier_identifiant(char (&cible)[kTailleIdentifiant], const std::string& texte) {
  const std::size_t n = std::min(texte.size(), kTailleIdentifiant - 1);
  std::memcpy(cible, texte.data(), n);
  cible[n] = '\0';
  if (std::strlen(cible) != n || Chemin_NomSimple(cible) == 0) cible[0] = '\0';
}

// The birth date with "/" as blanks, "-" and the twin rank: "JJ MM AAAA-r".
std::string naissance_identifiant(std::string_view aaaammjj) {
  // The '/' of the date would act as a path separator in a file name: 19800215 becomes "15 02
  // 1980". The callers add the dash and the twin rank.
  std::string date = naissance_jjmmaaaa(aaaammjj);
  std::replace(date.begin(), date.end(), '/', ' ');
  return date;
}

// ---------------------------------------------------------------------------------------------
// The choice list.

// A column mark: 0xFF, 0x80 and the column's position.
std::string marque(char position) { return std::string{'\xFF', '\x80', position}; }

std::string libelle_qualite(std::string_view qualite) {
  // atoi has no defined result beyond the range of int, so more than nine digits are refused. A
  // code missing from the table gives an empty label, as does a text that is not a number.
  if (!nombre_non_signe(qualite) || qualite.size() > 9) return {};
  char libelle[256] = {};
  if (Table_LireCode(std::atoi(std::string(qualite).c_str()), 1, "Qualite", libelle,
                     sizeof libelle) == 0)
    return {};
  return libelle;
}

// "name first name<mark R>JJ/MM/AAAA-twin rank<mark f>(qualité label)".
std::string element_choix(const uint8_t* zone, uint64_t utilise, int32_t k) {
  auto f = [&](int32_t n) { return champ(kGroupeBeneficiaire, k, n, zone, utilise); };
  std::string e;
  e.append(f(kChampNom)).append(" ").append(f(kChampPrenom));
  e += marque('R');
  e.append(naissance_jjmmaaaa(f(kChampNaissance))).append("-").append(f(kChampRangGemellaire));
  e += marque('f');
  e.append("(").append(libelle_qualite(f(kChampQualite))).append(")");
  return e;
}

// Items are joined by '+', the separator position_choisie searches for; the two must change
// together. The loop stops once 4095 characters are reached and the excess is cut, so the last
// item of a very long list may be partial.
std::string liste_choix(const uint8_t* zone, uint64_t utilise, int32_t nombre) {
  std::string liste;
  for (int32_t k = 1; k <= nombre; ++k) {
    if (k > 1) liste += '+';
    liste += element_choix(zone, utilise, k);
    if (liste.size() >= kTailleListe - 1) break;
  }
  if (liste.size() > kTailleListe - 1) liste.resize(kTailleListe - 1);
  return liste;
}

// The position (from 1) of the first item equal to `choisi`; the last item's when none is.
int32_t position_choisie(const std::string& liste, const std::string& choisi) {
  // The position found is also the beneficiary's rank, as items are listed in rank order. In
  // "A+B+C", "B" gives 2. Two identical items both lead to the first.
  int32_t position = 0;
  std::size_t debut = 0;
  for (;;) {
    ++position;
    const std::size_t fin = liste.find('+', debut);
    if (liste.compare(debut, fin == std::string::npos ? std::string::npos : fin - debut,
                      choisi) == 0)
      return position;
    if (fin == std::string::npos) return position;
    debut = fin + 1;
  }
}

}  // namespace

int32_t NombreBeneficiaires(const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr) return 0;
  int32_t nombre = 0;
  // One walk over the zone: each occurrence of group 5 is searched from the one before.
  uint64_t debut = 0;
  while (debut < utilise) {
    const uint8_t* reste = zone + debut;
    const uint64_t taille = utilise - debut;
    const uint64_t o = KOB_Find_struct(kGroupeBeneficiaire, 1, reste, taille);
    // An offset at or past the end of the remaining bytes means that no further group 5 was found.
    if (o >= taille) break;
    const uint8_t* groupe = reste + o;
    // The count stops at the first group whose qualité is not a number, even if valid groups
    // follow, so ranks 1 to the result are all usable.
    if (!nombre_non_signe(champ(kGroupeBeneficiaire, 1, kChampQualite, groupe, taille - o)))
      break;
    ++nombre;
    // Moves past the group just counted: the offset at which it was found plus its own length.
    // Found at 40 with a length of 60, it makes the next search start 100 bytes further on.
    debut += o + static_cast<uint64_t>(KOB_Next_struct(groupe) - groupe);
  }
  return nombre;
}

int32_t DefinirRangBeneficiaire(int64_t, const uint8_t* zone, uint64_t utilise, int32_t rang) {
  const auto nombre = static_cast<uint32_t>(NombreBeneficiaires(zone, utilise));
  // The unsigned conversion turns a negative rank into a very large one, which the upper limit
  // brings down to the last beneficiary. With three beneficiaries, 0 gives 1, while 7 and -1 give
  // 3. The upper limit comes last, so an empty zone stores 0.
  uint32_t r = static_cast<uint32_t>(rang);
  if (r == 0) r = 1;
  if (r > nombre) r = nombre;
  enregistrer_rang(r);
  return 0;
}

int32_t SelectionnerBeneficiaire(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                 int32_t demander) {
  const int32_t nombre = NombreBeneficiaires(zone, utilise);
  // With fewer than two beneficiaries there is nothing to ask: rank 1 is stored for one, 0 for
  // none.
  if (nombre < 2) {
    enregistrer_rang(static_cast<uint32_t>(std::min(nombre, 1)));
    return 0;
  }
  const std::string liste = liste_choix(zone, utilise, nombre);
  // The rank stored earlier may exceed the number of beneficiaries in this zone, so it is capped
  // before it picks the preselected item.
  const auto preselection =
      static_cast<int32_t>(std::min<uint32_t>(rang_enregistre(), static_cast<uint32_t>(nombre)));
  std::string element = element_choix(zone, utilise, preselection);
  if (element.size() > kTailleElement - 1) element.resize(kTailleElement - 1);

  // The list model must be filled before a chooser opens or Dlg_Conclure runs, since both work on
  // it.
  ChoixListe_Preparer(fenetre, element, liste);

  int32_t rang = preselection;
  int32_t resultat = 0;
  bool choisi = true;
  if (demander != 0) {
    // The native chooser (VersionDialog not 0, its default) or the card-reading result page:
    // either puts the chosen item into the field and concludes the model, whose validation
    // keeps it.
    const bool natif = GetPrivateProfileInt(Ini_SectionParametres(), "VersionDialog", 1,
                                            profil()) != 0;
    choisi = (natif ? KOBDlgBoxEx_choix_patient() : AfficherLectureCarte(fenetre, zone, utilise)) !=
             0;
  } else {
    // With no question to ask, concluding the model at once validates the preselected item.
    Dlg_Conclure(fenetre);
  }
  Dlg_Effacer();
  if (choisi) {
    // The model gives back a text, not a position, so the rank is found by searching the same list
    // again.
    rang = position_choisie(liste, ChoixListe_Choisi());
  } else {
    // A cancelled choice returns 1, yet the preselected rank is still stored below, so the profile
    // keeps a usable rank.
    KOB_Err_Message(fenetre, "Aucun patient sélectionné"_w1252.c_str(), "Erreur de saisie",
                    kDrapeauErreur);
    resultat = 1;
  }
  // Keeps the stored rank between 1 and the count; this also lifts a preselection of 0 to 1.
  enregistrer_rang(static_cast<uint32_t>(std::min(nombre, std::max(rang, 1))));
  return resultat;
}

uint32_t DateTravail() {
  const int64_t date = DateDeTravail();
  // The limit is the largest eight-digit number, so a date always fits the AAAAMMJJ texts.
  // Anything outside the range gives 0.
  return date > 0 && date <= 99999999 ? static_cast<uint32_t>(date) : 0;
}

uint32_t DateReference() {
  const std::string reference = date_profil(section_beneficiaire(), cle_date_reference());
  // The work date replaces only a missing or empty reference. One that is stored but does not
  // convert to eight digits gives 0.
  return reference.empty() ? DateTravail() : date_numerique(reference);
}

// `date` must have room for nine bytes: eight digits and the terminator.
void DateReference_Texte(char* date) {
  std::snprintf(date, 9, "%s", date_texte(DateReference()).c_str());
}

int32_t DefinirDateReference(char* date) {
  // `date` is both input and output: a text given is cut to eight characters, and an empty one is
  // replaced by the work date. Either way the buffer ends up holding what was stored, so it needs
  // nine bytes.
  const std::string d =
      date[0] != '\0' ? std::string(date, strnlen(date, 8)) : date_texte(DateTravail());
  ecrire_date_profil("Date_lecture", d);
  ecrire_date_profil(cle_date_reference(), d);
  std::snprintf(date, 9, "%s", d.c_str());
  return 0;
}

// Sets the simulation case, reads the two resource names, each into a buffer of at least 64 bytes,
// then settles the reading date returned in `date`. A `lecture` of 0 stores the dates; another
// value only consults the stored one.
int32_t DefinirDateLecture(int32_t cas, char* ressource_ps, char* ressource_lecteur, char* date,
                           int32_t lecture) {
  constexpr std::size_t kTailleRessource = 64;
  DefinirCasSimulation(cas);
  LireRessourcePS(ressource_ps, kTailleRessource, profil());
  LireRessourceLecteur(ressource_lecteur, kTailleRessource, profil());
  std::string travail = date_texte(DateTravail());
  std::string lue = Ini_LireOuiNon("KORUM-Orbile", "Date_lec_fixe", 1, profil()) != 0
                        ? std::string(kDateLectureFixe)
                        : travail;
  if (lecture == 0) {
    // A date supplied by the caller serves as both reading and reference date. Without one the two
    // may differ: with Date_lec_fixe at "O" and a work date of 20240315, the reading date comes
    // from 20120601 and the reference from 20240315.
    if (date[0] != '\0') lue = travail = std::string(date, strnlen(date, 8));
    ecrire_date_profil("Date_lecture", lue);
    ecrire_date_profil(cle_date_reference(), travail);
  } else if (const std::string enregistree = date_profil(section_beneficiaire(), "Date_lecture");
             !enregistree.empty()) {
    // The stored reading date takes precedence over the fixed or work date computed above, and
    // nothing is written on this path.
    lue = enregistree;
  }
  std::snprintf(date, 9, "%s", lue.c_str());
  return 0;
}

void EffacerDateLecture() {
  // A null value deletes the key. A later call of DefinirDateLecture with a nonzero `lecture` then
  // falls back to the fixed or work date; the reference date is not touched.
  WritePrivateProfileString(section_beneficiaire(), "Date_lecture", nullptr, profil());
}

int32_t TexteBeneficiaire(const uint8_t* zone, uint64_t utilise, int32_t rang, char* sortie,
                          std::size_t taille) {
  if (taille != 0) sortie[0] = '\0';
  if (zone == nullptr || utilise == 0) return 0;
  // A rank below 1 stands for the stored one.
  const int32_t n = rang < 1 ? static_cast<int32_t>(rang_enregistre()) : rang;
  auto f = [&](int32_t c) { return champ(kGroupeBeneficiaire, n, c, zone, utilise); };
  std::string_view qualite = f(kChampQualite);
  // Drops the first character of a longer qualité, so "01" is shown as "1"; a single character is
  // kept.
  if (qualite.size() >= 2) qualite.remove_prefix(1);
  std::string_view naissance = f(kChampNaissance);
  naissance = naissance.substr(0, 8);

  TexteBorne t(sortie, taille);
  t.partie(f(kChampNom));
  t.separateur('/');
  t.partie(f(kChampPrenom));
  t.separateur('/');
  t.partie(qualite);
  t.separateur('/');
  t.partie(naissance);
  // No separator goes between the birth date and the twin rank. CleVersIdentifiantFichier parts
  // them again after eight characters, so this layout must not change on one side only.
  t.partie(f(kChampRangGemellaire));
  t.separateur('/');
  t.partie(immatriculation(zone, utilise, n));
  return t.longueur();
}

// Same fields as TexteBeneficiaire without the qualité, laid out as a file name for the stored
// rank: "DUPONT_JEAN_15 02 1980-1_<number>". The result is the length, or 0 with an empty buffer
// when the text is refused.
int32_t IdentifiantFichierPatient(const uint8_t* zone, uint64_t utilise, char* sortie,
                                  std::size_t taille) {
  if (taille != 0) sortie[0] = '\0';
  if (zone == nullptr || utilise == 0) return 0;
  const auto n = static_cast<int32_t>(rang_enregistre());
  auto f = [&](int32_t c) { return champ(kGroupeBeneficiaire, n, c, zone, utilise); };
  TexteBorne t(sortie, taille);
  t.partie(f(kChampNom));
  t.separateur('_');
  t.partie(f(kChampPrenom));
  t.separateur('_');
  t.partie(naissance_identifiant(f(kChampNaissance)));
  t.separateur('-');
  t.partie(f(kChampRangGemellaire));
  t.separateur('_');
  t.partie(immatriculation(zone, utilise, n));
  return identifiant_sur(sortie, taille, t.longueur());
}

// Turns a key laid out as by TexteBeneficiaire into the form of IdentifiantFichierPatient.
// "DUPONT/JEAN/0/198002151/<number>" becomes "DUPONT_JEAN_15 02 1980-1_<number>", the third part,
// the qualité, being left out.
const char* CleVersIdentifiantFichier(const char* cle) {
  std::string_view parties[5];
  std::string_view reste = cle != nullptr ? std::string_view(cle) : std::string_view();
  for (int i = 0; i < 5 && !reste.empty(); ++i) {
    // Only the first four '/' separate; the fifth part takes whatever remains. A key with fewer
    // parts leaves the missing ones empty.
    const std::size_t barre = i < 4 ? reste.find('/') : std::string_view::npos;
    parties[i] = reste.substr(0, barre);
    reste = barre == std::string_view::npos ? std::string_view() : reste.substr(barre + 1);
  }
  const std::string_view naissance = parties[3].substr(0, 8);
  const std::string_view gemellaire = parties[3].substr(naissance.size());
  std::string t;
  t.append(parties[0]).append("_").append(parties[1]).append("_");
  t.append(naissance_identifiant(naissance)).append("-").append(gemellaire);
  t.append("_").append(parties[4]);
  copier_identifiant(etat().identifiant_cle, t);
  return etat().identifiant_cle;
}

// Builds the same layout from a profile file. The birth date is taken as it is written there,
// without conversion, so a date containing '/' would not make a bare file name.
const char* IdentifiantFichierPatientFlux(const char* fichier) {
  auto lire = [&](const char* section, const char* cle) {
    char valeur[kTailleIdentifiant] = {};
    Ini_LireBrouille(section, cle, "", valeur, sizeof valeur, fichier);
    return std::string(valeur);
  };
  const std::string t = lire("Beneficiaire", "Nom") + "_" + lire("Beneficiaire", "Prenom") + "_" +
                        lire("Beneficiaire", "Date_de_naissance") + "-" +
                        lire("Beneficiaire", "Rang_gemellaire") + "_" + lire("Assure", "Numero");
  copier_identifiant(etat().identifiant_flux, t);
  return etat().identifiant_flux;
}

int32_t ADRi_EnCours() { return etat().adri_en_cours; }
void ADRi_MarquerEnCours(int32_t en_cours) { etat().adri_en_cours = en_cours; }
int32_t ServiceAMC_DefinitionEnCours() { return etat().definition_amc_en_cours; }
void ServiceAMC_MarquerDefinition(int32_t en_cours) { etat().definition_amc_en_cours = en_cours; }

int32_t ADR_Present() {
  const auto rang = static_cast<int32_t>(rang_enregistre());
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // An ADR result counts as present only when its field is not empty; a field left with no content
  // is treated as absent.
  return ZoneCartePatient.donnees != nullptr && rang >= 1 &&
                 KOB_Find_field(kGroupeADR, rang, kChampResultatADR, ZoneCartePatient.donnees,
                                ZoneCartePatient.utilise, &d, &l) != 0 && l != 0
             ? 1
             : 0;
}

int32_t ADR_Effacer() {
  if (ADR_Present() == 0) return 0;
  ZoneGroupes& z = ZoneCartePatient;
  // Replacing the field with no data returns the change in the zone's size. That change must be
  // carried into `utilise`, or later walks would read past the real content.
  const int64_t ecart =
      KOB_Replace_field(kGroupeADR, static_cast<int32_t>(rang_enregistre()), kChampResultatADR,
                        z.donnees, z.capacite, z.utilise, nullptr, 0);
  if (ecart == 0) return 0;
  // The change is negative when content is removed, so the sum is made in signed arithmetic: 500
  // bytes used and a change of -12 leave 488.
  z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + ecart);
  return 1;
}

int32_t EcrireALDPatient(int64_t fenetre, const uint8_t* droits, uint64_t utilise) {
  constexpr int32_t kChampPanneauALD = 55;
  const auto rang = static_cast<int32_t>(rang_enregistre());
  const uint8_t* code = nullptr;
  uint64_t longueur = 0;
  // Without a coverage code both the panel and the file are left as they are, which differs from a
  // code that means "N".
  if (droits == nullptr ||
      Beneficiaire_CodeCouvertureReference(rang, droits, utilise, &code, &longueur) == 0 ||
      longueur == 0)
    return 0;
  const bool ald = code[0] == '1' || code[0] == '2' || code[0] == '3';
  AfficherChampPanneau(fenetre, kChampPanneauALD, ald ? "O" : "N");
  // The flux's names follow its version: accented for 0, plain otherwise.
  const uint32_t version = GetPrivateProfileInt(
      Ini_SectionParametres(), "VersionPatientpar",
      static_cast<int32_t>(
          GetPrivateProfileInt(Ini_SectionParametres(), "VersionPatient.par", 0, profil())),
      profil());
  char flux[1024];
  Chemin_FichierInterface("Patient.par", flux, sizeof flux);
  // When the answer is no, the null value deletes the key, so an "O" from an earlier patient does
  // not stay in the file. The panel, in contrast, shows an explicit "N".
  WritePrivateProfileString(version == 0 ? section_beneficiaire() : "Beneficiaire", "ALD",
                            ald ? "O" : nullptr, flux);
  return 0;
}

// The reasons for a request are tried in turn: the setting that forces it, complementary cover, no
// AMO rights at the reference, and last the card check, which runs only when nothing before it has
// decided.
int32_t ADRi_Necessaire() {
  if (Ini_LireOuiNon("ADRi", "Toujours_appeler", 0, profil()) != 0) return 1;
  const auto rang = static_cast<int32_t>(rang_enregistre());
  const uint8_t* zone = ZoneDroitsPatient.donnees;
  // A missing rights zone is passed on with a length of 0, so no stale size goes with a null
  // pointer.
  const uint64_t utilise = zone != nullptr ? ZoneDroitsPatient.utilise : 0;
  const char indicateur = Beneficiaire_IndicateurAMC(rang, zone, utilise);
  const bool amc = Beneficiaire_DroitsAMCReference(rang, zone, utilise) != 0;
  // Complementary cover needs AMC rights and one more sign: a C2S label, an ACS type, or an
  // indicator of '1' or from '3' upwards. Indicators '0' and '2' are not enough by themselves.
  const bool complementaire =
      amc && (Beneficiaire_LibelleC2S(rang, zone, utilise, 0, nullptr, 0) != 0 ||
              indicateur == '1' || Beneficiaire_TypeACS(rang, zone, utilise, nullptr, 0) != 0 ||
              indicateur >= '3');
  if (complementaire || Beneficiaire_DroitsAMOReference(rang, zone, utilise) == 0) return 1;
  return ControlerPresenceCarteOrbile() == 0 ? 1 : 0;
}

int32_t TypeFactureCarte() {
  // Two bytes keep only the first letter of the setting. The comparison ignores case, so "d" gives
  // 1 like "D", and a missing key counts as "S". The cast to unsigned char is needed because
  // toupper is undefined for negative values.
  char type[2] = {};
  GetPrivateProfileString("FSE", "Type", "S", type, sizeof type, profil());
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  return c == 'S' || c == 'D' ? 1 : 0;
}
