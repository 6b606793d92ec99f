// The frame of the professional-family module around the shared module frame: the common package
// tablesr.zuv and up to nine family packages tablesr<letter>.zuv (an absent file is an absent
// family), the tables each family's regimes need, the versions of every package, the component
// version files 36 and 37, the version zone of all packages, and their release at termination.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cp1252.h"
#include "etat_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

// The index is the family's identity throughout: the same i selects the file here, the letter in
// LETTRES_FAMILLES and the package in GPackage. Changing the order in one array alone would mount
// a family under another's letter.
const char* const FICHIERS_FAMILLES[NB_FAMILLES] = {
    "tablesra.zuv", "tablesrl.zuv", "tablesrd.zuv", "tablesrp.zuv", "tablesrm.zuv",
    "tablesrc.zuv", "tablesro.zuv", "tablesrf.zuv", "tablesrt.zuv"};

// Returns -1 for an unknown letter and for the nul character, so the result has to be tested
// before it is used as an index.
int indice_famille(char lettre) {
  for (int i = 0; i < NB_FAMILLES; ++i)
    if (lettre != '\0' && LETTRES_FAMILLES[i] == lettre) return i;
  return -1;
}

namespace {

using FnEcrireVersion = uint16_t (*)(uint8_t, const char*, uint16_t);
using FnSetFichierKorum = uint16_t (*)(const char*);
using FnArretTraces = void (*)();

// Looks a function up by name and casts it to F. Nothing checks that F matches the real signature,
// so the aliases above must agree with the library; a null result means the function is not there,
// and callers test for it.
template <typename F>
F fonction(const char* nom) {
  return reinterpret_cast<F>(cadre().liaison().fonction(nom));
}

// Each byte is written in decimal, not in hexadecimal: 0x0115 gives "0121". A byte above 99 takes
// three digits, so the longest text is six characters and its nul, within the eight bytes.
void texte_version(uint16_t v, char texte[8]) {
  std::snprintf(texte, 8, "%02u%02u", unsigned(v >> 8), unsigned(v & 0xFF));
}

// Name of a package for the traces: its header name.
const char* nom_package(const PackageZuv* p) { return p != nullptr ? p->nom : ""; }

// Undoes a failed initialisation, at whatever point it stopped. Release errors are traced but not
// returned, so that the caller keeps the code of the first failure, and each pointer is set to
// null for a later attempt.
void liberer_tous() {
  EtatFamilles& e = etat();
  if (e.GTablesCommunes != nullptr) {
    const uint16_t cr = usSTSSIpkg_LibererPackage(&e.GTablesCommunes);
    if (cr != ZUV_OK) STSA8_TRACE(5, "ERREUR usSTSSIpkg_LibererPackage cr=0x%04X", cr);
    e.GTablesCommunes = nullptr;
  }
  for (auto& p : e.GPackage) {
    if (p == nullptr) continue;
    const uint16_t cr = usSTSSIpkg_LibererPackage(&p);
    if (cr != ZUV_OK) STSA8_TRACE(5, "ERREUR usSTSSIpkg_LibererPackage cr=0x%04X", cr);
    p = nullptr;
  }
}

// The regimes of one family's T3: the tables each needs, present and (but the criteria tables)
// not empty. `criteres_verifies` is shared by every family of one initialisation.
uint16_t verifier_regimes(int indice, bool* criteres_verifies) {
  EtatFamilles& e = etat();
  PackageZuv* pkg = e.GPackage[indice];
  const char lettre = LETTRES_FAMILLES[indice];
  TableOuverte* t3 = nullptr;
  uint16_t cr = usSTSA8_EncoderCrSI(usSTSSIpkg_OuvrirTable("T3", 0, pkg, &t3));
  // The second argument is 1 to reach the first line and 0 for the next ones. cr is part of the
  // condition, so a step at the bottom of the body may set it without a break.
  for (bool l = cr == STSA8_OK && bSTSSIpkg_AtteindreLigne(t3, 1, nullptr, nullptr);
       l && cr == STSA8_OK; l = bSTSSIpkg_AtteindreLigne(t3, 0, nullptr, nullptr)) {
    // Five characters and a nul. They are declared inside the loop to start empty on each line: a
    // group left from the line before would name the wrong TC table.
    char regime[6] = {}, groupe[6] = {};
    uint16_t version_t5 = 0, version_tc = 0, nature = 0, numero = 0;
    if (!bSTSA8_LireIdentifiant(t3, 1, regime, sizeof regime)) {
      cr = STSA8_ERR_INTERNE;
      break;
    }
    STSA8_TRACE(1, "%s%s", "Identifiant du régime = "_w1252.c_str(), regime);
    if (!bSTSA8_LireEntier(t3, 5, &version_t5)) {
      cr = STSA8_ERR_INTERNE;
      break;
    }
    if (version_t5 == VERSION_ABSENTE)
      STSA8_TRACE(1, "%s", "Pas de table T5 (Numéro de version à -1)"_w1252.c_str());
    else
      STSA8_TRACE(1, "Version T5 = %u", unsigned(version_t5));
    if (!bSTSA8_LireEntier(t3, 6, &version_tc)) {
      cr = STSA8_ERR_INTERNE;
      break;
    }
    if (version_tc == VERSION_ABSENTE) {
      STSA8_TRACE(1, "%s", "Pas de table TC (Numéro de version à -1)"_w1252.c_str());
    } else {
      // The group identifier names the TC table within five characters: a longer one would be
      // cut into another table's name, so it is refused.
      char texte[256] = {};
      uint64_t n = 0;
      // A column 7 that cannot be read is not an error: groupe stays empty and the table name
      // below falls back on the regime. One byte is held back for the nul.
      if (bSTSSIpkg_LireLigne(t3, 7, reinterpret_cast<uint8_t*>(texte), sizeof texte - 1, &n)) {
        texte[n] = '\0';
        texte[std::strcspn(texte, " ")] = '\0';
        // Five characters pass and six are refused, because the comparison includes the byte of
        // the nul.
        if (std::strlen(texte) >= sizeof groupe) {
          STSA8_TRACE(5, "ERREUR Identifiant du groupe de regime trop long (%s)", texte);
          cr = STSA8_ERR_INTERNE;
          break;
        }
        std::memcpy(groupe, texte, std::strlen(texte) + 1);
      }
      STSA8_TRACE(1, "%s%s", "Identifiant du groupe de régime = "_w1252.c_str(), groupe);
    }
    // A regime must lead to at least one of the two tables; with neither version there is nothing
    // to check it against.
    if (version_t5 == VERSION_ABSENTE && version_tc == VERSION_ABSENTE) {
      STSA8_TRACE(5, "%s",
                  "Erreur = Au moins un des 2 numéros de version T5 ou TC doit être renseigné!"_w1252
                      .c_str());
      cr = STSA8_ERR_INTERNE;
      break;
    }
    char nom[16];
    uint64_t lignes = 0;
    if (version_t5 != VERSION_ABSENTE) {
      // Two characters, the family letter and at most five of the regime make eight, and the nul
      // makes the nine of the limit: nothing is cut. A regime "01" gives T5, the letter, then 01.
      std::snprintf(nom, 9, "T5%c%s", lettre, regime);
      STSA8_TRACE(1, "%s%s", "Table T5 recherchée = "_w1252.c_str(), nom);
      cr = usSTSA8_GererTable(nom, pkg, 1, 0, &lignes);
      if (cr != STSA8_OK) break;
    }
    if (version_tc != VERSION_ABSENTE) {
      // Regimes of one group share a TC table under the group's name; without a group the regime's
      // own identifier is used.
      std::snprintf(nom, 9, "TC%c%s", lettre, groupe[0] != '\0' ? groupe : regime);
      STSA8_TRACE(1, "%s%s", "Table TC recherchée = "_w1252.c_str(), nom);
      cr = usSTSA8_GererTable(nom, pkg, 1, 0, &lignes);
      if (cr != STSA8_OK) break;
    }
    if (!bSTSA8_LireEntier(t3, 2, &nature)) {
      cr = STSA8_ERR_INTERNE;
      break;
    }
    // Nature 3 needs a T8 table of its own for the regime, taken from the common package and
    // therefore without the family letter. An error here is caught by the loop condition.
    if (nature == 3) {
      std::snprintf(nom, 8, "T8%s", regime);
      cr = usSTSA8_GererTable(nom, e.GTablesCommunes, 1, 0, &lignes);
    } else if (nature == 2 && !*criteres_verifies) {
      if (!bSTSA8_LireEntier(t3, 3, &numero)) {
        cr = STSA8_ERR_INTERNE;
        break;
      }
      // The last decimal digit decides: 2 or 12 calls for the criteria tables, 13 does not. The
      // flag is raised only in this branch, so other numbers leave the check to a later line or
      // family.
      if (numero % 10 == 2) {
        // T9 is looked for only for its traces; T10 is needed.
        usSTSA8_GererTable("T9", e.GTablesCommunes, 0, 0, &lignes);
        cr = usSTSA8_GererTable("T10", e.GTablesCommunes, 0, 0, &lignes);
        *criteres_verifies = true;
      }
    }
  }
  // Errors inside the loop use break and not return, so that T3 is closed on those paths too.
  vSTSSIpkg_FermerTable(&t3);
  return cr;
}

// Mounts the common package first, then the families, since their regimes look for tables in it;
// the versions are compared once all are mounted. On error the packages already mounted are left
// in the state, and usSTSA8_InitLIB releases them. The warning is written only when all of this
// succeeds.
uint16_t initialiser(const char* chemin_ini, uint16_t* avertissement) {
  EtatFamilles& e = etat();
  if (chemin_ini == nullptr || chemin_ini[0] == '\0') return CADRE_ERR_CHEMIN;
  std::FILE* f = std::fopen(chemin_ini, "r");
  if (f == nullptr) return CADRE_ERR_KORUM;
  if (auto fixer = fonction<FnSetFichierKorum>("MC_usSetFichierKorum")) fixer(chemin_ini);
  STSA8_TRACE(1, "Ouverture korum.ini correcte fd=%p", static_cast<void*>(f));
  char valeur[TAILLE_VALEUR_INI];
  uint16_t cr = STSA8_OK;
  std::string dossier;
  cadre().lire_ini("zuv", "repertoiretable", f, valeur);
  if (valeur[0] == '\0') {
    cr = CADRE_ERR_KORUM;
  } else {
    // Copied at once, because valeur is filled again by the next reading. It is not empty here,
    // which back() requires.
    dossier = valeur;
    const char fin = dossier.back();
    // A separator is added only when missing: "/opt/zuv" and "/opt/zuv/" both lead to
    // "/opt/zuv/tablesr.zuv". A final ':' or backslash counts as one.
    if (fin != '/' && fin != ':' && fin != '\\') dossier += '/';
    cadre().lire_ini("commun", "activationtraceslog4c", f, valeur);
    if (std::strcmp(valeur, "1") == 0) {
      cadre().init_trace("");
      STSA8_TRACE(1, "Activation traces log4c dans les ZUV RIZID");
    }
    cr = usSTSA8_EncoderCrSI(usSTSSIpkg_InstancierPackage((dossier + "tablesr.zuv").c_str(),
                                                          &e.GTablesCommunes));
  }
  uint64_t lignes = 0;
  if (cr == STSA8_OK) {
    STSA8_TRACE(2, "Montage et verification de base package termine GTablesCommunes=%p",
                static_cast<void*>(e.GTablesCommunes));
    // The two flags are rows required and preload: T4 must have rows but is not preloaded, T7 is
    // preloaded and may be empty, T11 is held to both.
    cr = usSTSA8_GererTable("T4", e.GTablesCommunes, 1, 0, &lignes);
    if (cr == STSA8_OK) cr = usSTSA8_GererTable("T7", e.GTablesCommunes, 0, 1, &lignes);
    if (cr == STSA8_OK) cr = usSTSA8_GererTable("T11", e.GTablesCommunes, 1, 1, &lignes);
  }
  bool automatique = false, criteres = false;
  for (int i = 0; i < NB_FAMILLES && cr == STSA8_OK; ++i) {
    const char* fichier = FICHIERS_FAMILLES[i];
    // Kept in c and not in cr, because an absent file must not end the loop or fail the
    // initialisation; other errors are copied to cr below.
    const uint16_t c =
        usSTSA8_EncoderCrSI(usSTSSIpkg_InstancierPackage((dossier + fichier).c_str(), &e.GPackage[i]));
    if (c == STSA8_ERR_FICHIER) {
      STSA8_TRACE(2, "Package (%s) absent", fichier);
      e.GPackage[i] = nullptr;
      continue;
    }
    if (c != STSA8_OK) {
      STSA8_TRACE(5, "Montage et verification de base package (%s) incorrect (cr=0x%04X)", fichier, c);
      cr = c;
      break;
    }
    STSA8_TRACE(2, "Montage et verification de base package (%s) termine GTablesSpecifique = %p",
                fichier, static_cast<void*>(e.GPackage[i]));
    uint64_t lignes_t3 = 0;
    cr = usSTSA8_GererTable("T3", e.GPackage[i], 0, 1, &lignes_t3);
    // T3 has to exist but may be empty, and the family then needs no further table. After an error
    // the same continue leads to the loop condition, which stops.
    if (cr != STSA8_OK || lignes_t3 == 0) continue;
    // T1, T2 and T6 belong to the common package, so they are preloaded once, for the first family
    // whose T3 has rows; with no such family they are not required at all.
    if (!automatique) {
      automatique = true;
      STSA8_TRACE(2, "%s%" PRIu64 "%s", "T3 non vide (", lignes_t3,
                  " lignes) => régime automatique possible pour 1 ou plusieurs régimes"_w1252.c_str());
      for (const char* t : {"T1", "T2", "T6"})
        if (cr == STSA8_OK) cr = usSTSA8_GererTable(t, e.GTablesCommunes, 0, 1, &lignes);
    }
    if (cr == STSA8_OK) cr = verifier_regimes(i, &criteres);
  }
  if (cr == STSA8_OK) {
    cr = usSTSA8_VerifierPackages();
    if (cr == STSA8_OK) STSA8_TRACE(1, "Verification avancee packages termine");
  }
  if (cr == STSA8_OK) {
    // From here on a problem is only a warning: a missing work directory or a failed version file
    // goes to avertissement, and the module still counts as initialised.
    cadre().lire_ini("commun", "repertoiretravail", f, valeur);
    *avertissement = valeur[0] == '\0' ? CADRE_SANS_TRAVAIL : usSTSA8_GenererADM(valeur);
    STSA8_TRACE(1, "Generation .adm termine cr_war=0x%04X", *avertissement);
    // Raised last, after all the checks, so that a failed call can be made again.
    cadre().bInitDone = 1;
  }
  std::fclose(f);
  return cr;
}

uint16_t verifier_versions(const PackageZuv* p, bool commun) {
  // Two conditions: the module must reach the minimum the package asks for, and the package the
  // minimum the module asks for; equality is accepted. The high byte weighs first, so 0x0200 is
  // above 0x01FF.
  const bool refuse = p->version_minimale > VERSION_MODULE || p->version < VERSION_PACKAGE_MINIMALE;
  const char* quoi = commun ? "PackageCommun" : "PackageSpecifique";
  char nom[40] = "";
  if (!commun) std::snprintf(nom, sizeof nom, " (%s)", nom_package(p));
  if (refuse) {
    // A refusal is traced at level 2 for the common package and at 5 for a family; the returned
    // code is the same.
    STSA8_TRACE(commun ? 2 : 5,
                "%s%s%s VersZUV=0x%04X VersZUVMin=0x%04X VersPkg=0x%04X VersPkgMin=0x%04X",
                "Incohérence versions Module/"_w1252.c_str(), quoi, nom, VERSION_MODULE,
                p->version_minimale, p->version, VERSION_PACKAGE_MINIMALE);
    return STSA8_ERR_VERSION;
  }
  STSA8_TRACE(2, "%s%s%s%s VersZUV=0x%04X VersZUVMin=0x%04X VersPkg=0x%04X VersPkgMin=0x%04X",
              "Cohérence versions Module/"_w1252.c_str(), quoi, nom, " vérifiée"_w1252.c_str(),
              VERSION_MODULE, p->version_minimale, p->version, VERSION_PACKAGE_MINIMALE);
  return STSA8_OK;
}

// The five-character header field must read as two numbers of at most two digits each.
bool champ_version_lisible(const PackageZuv* p) {
  // The sixth byte stays zero and ends the text, as the five copied ones bring no nul of their
  // own. "0215 " reads as 2 and 15; "12   " gives a single number and is refused.
  char texte[6] = {};
  std::memcpy(texte, p->code2, 5);
  unsigned a = 0, b = 0;
  return std::sscanf(texte, "%02u%02u", &a, &b) == 2;
}

}  // namespace

// Accepts columns of one or two bytes; another width, or a failed reading, returns false and
// leaves *valeur as it was. The buffer is wider than needed so that a longer column is seen with
// its size and refused.
bool bSTSA8_LireEntier(TableOuverte* table, uint8_t colonne, uint16_t* valeur) {
  uint8_t octets[8] = {};
  uint64_t n = 0;
  if (!bSTSSIpkg_LireLigne(table, colonne, octets, sizeof octets, &n)) return false;
  if (n == 1) {
    *valeur = octets[0];
    return true;
  }
  if (n != 2) return false;
  uint16_t v = 0;
  // Copied byte by byte into v, which avoids reading a uint16_t through a pointer that may not be
  // aligned for it.
  std::memcpy(&v, octets, 2);  // integer columns come in the host's order
  *valeur = v;
  return true;
}

// The text is cut at its first blank, which removes padding: "01   " becomes "01", and "A B" would
// become "A". After a failed reading texte begins with a nul, unless capacite is 0.
bool bSTSA8_LireIdentifiant(TableOuverte* table, uint8_t colonne, char* texte, std::size_t capacite) {
  if (capacite == 0) return false;
  uint64_t n = 0;
  texte[0] = '\0';
  // One byte less than the capacity is offered, so that the nul written at index n still fits.
  if (!bSTSSIpkg_LireLigne(table, colonne, reinterpret_cast<uint8_t*>(texte), capacite - 1, &n))
    return false;
  texte[n] = '\0';
  texte[std::strcspn(texte, " ")] = '\0';
  return true;
}

// Checks in order that the table exists, has rows if they are required, and can be preloaded if
// asked; a later step is not tried after a failure. The row count is 0 until the table is found,
// and stays set if preloading then fails.
uint16_t usSTSA8_GererTable(const char* nom, PackageZuv* package, uint8_t bLignesRequises,
                            uint8_t bPrecharger, uint64_t* nombre_lignes) {
  *nombre_lignes = 0;
  STSA8_TRACE(2, "usSTSA8_GererTable(%s) >> IN", nom);
  uint8_t trouve = 0;
  uint32_t lignes = 0;
  uint16_t cr = usSTSA8_EncoderCrSI(usSTSSIpkg_ConsulterTable(nom, package, &trouve, &lignes));
  // A missing table comes back as a successful consultation with trouve at 0, so it has to be
  // turned into an error here.
  if (cr == STSA8_OK && !trouve) {
    STSA8_TRACE(5, "ERREUR Table %s absente", nom);
    cr = STSA8_ERR_TABLE;
  } else if (cr == STSA8_OK) {
    *nombre_lignes = lignes;
    STSA8_TRACE(2, "%s%s%s", "Table ", nom, " présente"_w1252.c_str());
    if (bLignesRequises && lignes == 0) {
      STSA8_TRACE(5, "%s%s%s", "ERREUR Table ", nom, " vide alors que c'est interdit");
      cr = STSA8_ERR_TABLE;
    } else if (bLignesRequises) {
      STSA8_TRACE(2, "Table %s non vide", nom);
    }
    if (cr == STSA8_OK && bPrecharger) {
      cr = usSTSA8_EncoderCrSI(usSTSSIpkg_PreChargerTable(nom, package));
      if (cr == STSA8_OK)
        STSA8_TRACE(2, "%s%s%s", "Table ", nom, " préchargée avec succès"_w1252.c_str());
      else
        STSA8_TRACE(5, "%s%s", "ERREUR de préchargement de la table "_w1252.c_str(), nom);
    }
  }
  if (cr != STSA8_OK) STSA8_TRACE(5, "... usSTSA8_GererTable cr=0x%04X", cr);
  STSA8_TRACE(2, "cr=0x%04X", cr);
  STSA8_TRACE(2, "usSTSA8_GererTable << OUT");
  return cr;
}

// Needs the common package mounted, since it is read without a null test; absent families are
// skipped. Versions are checked for all packages before the header fields, so a version error is
// the one reported when both are wrong.
uint16_t usSTSA8_VerifierPackages() {
  STSA8_TRACE(1, "usSTSA8_VerifierPackages (void) >> IN");
  const EtatFamilles& e = etat();
  uint16_t cr = verifier_versions(e.GTablesCommunes, true);
  for (const PackageZuv* p : e.GPackage)
    if (cr == STSA8_OK && p != nullptr) cr = verifier_versions(p, false);
  if (cr == STSA8_OK && !champ_version_lisible(e.GTablesCommunes)) cr = STSA8_ERR_FORMAT;
  for (const PackageZuv* p : e.GPackage) {
    // After an error the remaining turns do nothing, which keeps the first code.
    if (cr != STSA8_OK || p == nullptr) continue;
    if (!champ_version_lisible(p)) {
      cr = STSA8_ERR_FORMAT;
      break;
    }
    STSA8_TRACE(2, "%s (%s)%s VersZUV=0x%04X VersZUVMin=0x%04X VersPkg=0x%04X VersPkgMin=0x%04X",
                "Cohérence versions PackageCommun/PackageSpecifique"_w1252.c_str(), nom_package(p),
                " vérifiée"_w1252.c_str(), VERSION_MODULE, p->version_minimale, p->version,
                VERSION_PACKAGE_MINIMALE);
  }
  if (cr != STSA8_OK) STSA8_TRACE(5, "... usSTSA8_VerifierPackages cr=0x%04X", cr);
  STSA8_TRACE(1, "usSTSA8_VerifierPackages << OUT : cr=0x%04X", cr);
  return cr;
}

// Writes component 36 with the module version, then component 37 with the versions of all mounted
// packages. CADRE_ECHEC_ADM is treated as a warning and other failures as errors; the caller
// during initialisation takes both as a warning.
uint16_t usSTSA8_GenererADM(const char* pcCheminADM) {
  STSA8_TRACE(1, "usSTSA8_GenererADM >> IN CheminADM=%s", pcCheminADM != nullptr ? pcCheminADM : "(null)");
  auto ecrire = fonction<FnEcrireVersion>("MC_usEcrireVersionComposant");
  uint16_t cr = STSA8_OK;
  if (pcCheminADM == nullptr || ecrire == nullptr) {
    cr = STSA8_ERR_INTERNE;
  } else {
    bool avertissement = false;
    const uint16_t c36 = ecrire(36, TEXTE_VERSION_MODULE, 4);
    if (c36 == STSA8_OK) STSA8_TRACE(1, "Ecriture 36.adm terminee cr=0x%04X", c36);
    if (c36 == CADRE_ECHEC_ADM) avertissement = true;
    // A warning on 36 still lets 37 be written; a real error does not.
    if (c36 != STSA8_OK && c36 != CADRE_ECHEC_ADM) {
      cr = c36;
    } else {
      const EtatFamilles& e = etat();
      std::string texte(4, '0');
      char v[8];
      texte_version(e.GTablesCommunes->version, v);
      // Exactly four characters are kept, two for each byte of the version.
      texte.assign(v, 4);
      uint16_t c37 = ecrire(37, texte.c_str(), uint16_t(texte.size()));
      bool arret = c37 == CADRE_ECHEC_ADM;
      if (arret) avertissement = true;
      // The text grows by one family at a time and is handed over whole each time: common 0x0203
      // gives "0203", then a family A at 0x0110 gives "0203A0116". The loop stops at the first
      // code that is not STSA8_OK, warnings included.
      for (int i = 0; i < NB_FAMILLES && c37 == STSA8_OK; ++i) {
        const PackageZuv* p = e.GPackage[i];
        if (p == nullptr) continue;
        // A letter, at most six digits and the nul: eight bytes hold any version.
        char cinq[8];
        std::snprintf(cinq, sizeof cinq, "%c%02u%02u", p->identification[0], unsigned(p->version >> 8),
                      unsigned(p->version & 0xFF));
        texte += cinq;
        c37 = ecrire(37, texte.c_str(), uint16_t(texte.size()));
        if (c37 == CADRE_ECHEC_ADM) {
          avertissement = arret = true;
          STSA8_TRACE(3, "Ecriture Version Package Tables %s incorrecte", nom_package(p));
        }
      }
      if (c37 == STSA8_OK || arret) STSA8_TRACE(1, "Ecriture 37.adm terminee cr=0x%04X", c37);
      if (c37 != STSA8_OK && c37 != CADRE_ECHEC_ADM) {
        cr = c37;
      } else if (avertissement) {
        // The warning is returned only when no error was met, and it may come from 36 alone, with
        // 37 written correctly.
        cr = CADRE_ECHEC_ADM;
        STSA8_TRACE(3, "... usSTSA8_GenererADM cr=0x%04X", cr);
      }
    }
  }
  STSA8_TRACE(1, "usSTSA8_GenererADM << OUT : cr=0x%04X", cr);
  return cr;
}

// A second call reloads nothing and answers CADRE_DEJA_INITIALISE. A non-zero result is therefore
// not always a failure: the warnings leave the module ready for use.
uint16_t usSTSA8_InitLIB(const char* pcCheminIni) {
  STSA8_TRACE(1, "usSTSA8_InitLIB >> IN");
  STSA8_TRACE(1, "usSTSA8_InitLIB CheminIni=%p", static_cast<const void*>(pcCheminIni));
  uint16_t cr = STSA8_OK, avertissement = STSA8_OK;
  if (cadre().bInitDone) {
    avertissement = CADRE_DEJA_INITIALISE;
  } else {
    cr = initialiser(pcCheminIni, &avertissement);
    // Without this, packages mounted before the failure would stay in the state and be overwritten
    // by the next attempt.
    if (cr != STSA8_OK) liberer_tous();
  }
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_InitLIB cr=0x%04X", cr);
  STSA8_TRACE(1, "usSTSA8_InitLIB << OUT : cr=0x%04X cr_war=0x%04X", cr, avertissement);
  // An error takes precedence; the warning is returned only when cr is STSA8_OK.
  return cr != STSA8_OK ? cr : avertissement;
}

uint16_t usSTSA8_TermLIB() {
  STSA8_TRACE(1, "usSTSA8_TermLIB >> IN");
  uint16_t cr = STSA8_OK;
  if (!cadre().bInitDone) {
    cr = CADRE_NON_INITIALISE;
  } else {
    // Lowered before the releases, so the module counts as terminated even if one of them fails.
    cadre().bInitDone = 0;
    EtatFamilles& e = etat();
    const uint16_t c = usSTSSIpkg_LibererPackage(&e.GTablesCommunes);
    if (c != ZUV_OK) {
      STSA8_TRACE(5, "ERREUR usSTSSIpkg_LibererPackage (Tables communes) cr=0x%04X", c);
      // A failure does not stop the other releases; if several fail, the last code is the one
      // returned.
      cr = usSTSA8_EncoderCrSI(c);
    }
    e.GTablesCommunes = nullptr;
    for (int i = 0; i < NB_FAMILLES; ++i) {
      if (e.GPackage[i] == nullptr) continue;
      const uint16_t ci = usSTSSIpkg_LibererPackage(&e.GPackage[i]);
      if (ci != ZUV_OK) {
        STSA8_TRACE(5, "ERREUR usSTSSIpkg_LibererPackage (%s) cr=0x%04X", FICHIERS_FAMILLES[i], ci);
        cr = usSTSA8_EncoderCrSI(ci);
      }
      e.GPackage[i] = nullptr;
    }
  }
  // Outside the test on purpose of order: an initialisation that failed may already have started
  // the traces, so they are stopped even when CADRE_NON_INITIALISE is returned.
  if (auto arret = fonction<FnArretTraces>("MC_ArretTraces")) arret();
  cadre().bActivationTrace = 0;
  return cr;
}

// Builds a zone with one group 3780 for each mounted package, the common one first. On success the
// caller receives the buffer; on failure it is freed here and the outputs stay null and 0. If the
// module is not initialised or a pointer is null, the outputs are not touched.
uint16_t usSTSA8_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  STSA8_TRACE(1, "usSTSA8_LireVersion >> IN ZDonneesSortie=%p TailleDonneesSortie=%p",
              static_cast<void*>(ppvZDonneesSortie), static_cast<void*>(piTailleDonneesSortie));
  uint16_t cr = STSA8_OK;
  if (!cadre().bInitDone) {
    cr = CADRE_NON_INITIALISE;
  } else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr) {
    cr = CADRE_ERR_POINTEUR;
  } else {
    *ppvZDonneesSortie = nullptr;
    *piTailleDonneesSortie = 0;
    ContexteZone z{};
    cr = usSTSA8_EncoderCrSI(usSTSSIzon_CreerZone(&z, 0, STSA8_AllouerReAllouerZoneMem));
    if (cr == STSA8_OK) {
      STSA8_TRACE(2, "Zone de sortie cree ctxtZone=%p", static_cast<void*>(&z));
      const EtatFamilles& e = etat();
      // A null nom marks the common package and changes only the trace; the group written has the
      // same form in both cases.
      auto groupe = [&](const PackageZuv* p, const char* nom) {
        char tables[8];
        texte_version(p->version, tables);
        if (nom == nullptr)
          STSA8_TRACE(2, "Versions package Tables Communes recuperees versionModule=%s, versionTables=%s",
                      TEXTE_VERSION_MODULE, tables);
        else
          STSA8_TRACE(2, "Versions package %s recuperees versionModule=%s, versionTables=%s", nom,
                      TEXTE_VERSION_MODULE, tables);
        // Ten characters of the header and a nul; the text is then cut at its first blank.
        char variante[11] = {};
        std::memcpy(variante, p->identification, 10);
        variante[std::strcspn(variante, " ")] = '\0';
        return usSTSA8_Formate3780('R', TEXTE_VERSION_MODULE, tables, variante,
                                   p->libelle.empty() ? nullptr : p->libelle.c_str(), &z);
      };
      cr = groupe(e.GTablesCommunes, nullptr);
      for (const PackageZuv* p : e.GPackage)
        if (cr == STSA8_OK && p != nullptr) cr = groupe(p, nom_package(p));
      uint8_t* buffer = nullptr;
      uint64_t longueur = 0;
      if (cr == STSA8_OK && usSTSSIzon_ObtenirZone(&z, &buffer, &longueur) != ZUV_OK)
        cr = STSA8_ERR_INTERNE;
      if (cr == STSA8_OK) {
        *ppvZDonneesSortie = buffer;
        *piTailleDonneesSortie = int(longueur);
        STSA8_TRACE(2, "Zone %p et taille %" PRIu64 " positionnees", static_cast<void*>(buffer), longueur);
      } else {
        // The buffer is still owned here, as the outputs were not set; without this call the
        // groups already written would leak.
        cadre().liberer_zone_mem(z.buffer);
      }
    }
  }
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_LireVersion cr=0x%04X", cr);
  STSA8_TRACE(1, "usSTSA8_LireVersion << OUT cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::familles
