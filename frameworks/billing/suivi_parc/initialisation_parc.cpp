// Initialisation and release of fleet tracking. At each start of the framework the inventory of
// the workstation is rebuilt: the version of the fleet-tracking tables, the tables themselves
// (tablebin.ssp), the activation switch, the operating system, the components the CPS
// cryptography library reports, the insurer cipher certificate, the reader-access manager and its
// protocols, the workstation identity, then the production delay. Each component is written as
// its version file and added to the component list; a file that cannot be written is a warning
// (0xF6F2) and the start goes on.
//
// Outside input read here is bounded: each entry of the CPS library's information is read within
// its 32 bytes and at most 15 of them; the count is read from the buffer the library was given.
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "cpsosx_api.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "lecteur_blocs.h"
#include "lecteur_parc.h"
#include "portabilite.h"
#include "racine_systeme.h"
#include "services_attendus.h"
#include "suivi_parc/certificat_amo.h"
#include "suivi_parc/suivi_parc.h"
#include "version_composant.h"

namespace kob {

namespace {

// One constant serves two purposes: usSSPInit records it as the version component of the tables,
// and charger_tables_ssp passes it twice to the header check of tablebin.ssp. Changing it moves
// both together.
constexpr const char* VERSION_SSP = "0800";
constexpr const char* FICHIER_SSP = "tablebin.ssp";
constexpr uint16_t VALEUR_ACTIVATION = 3;
constexpr uint16_t ID_CERTIFICAT_FIN = 166, ID_CERTIFICAT_DEBUT = 167, ID_CERTIFICAT_SERIE = 168,
                   ID_CERTIFICAT_EMETTEUR = 169;
// Entries of the CPS library that describe the reader-access manager and the reader driver,
// already recorded from the manager itself.
constexpr const char* PREFIXE_TRELM = "TRE";
constexpr const char* PREFIXE_VRM = "VRM";
// Size in bytes of the zeroed buffer that identificationPdt hands to usDonneTempsCourant.
constexpr std::size_t TAILLE_TEMPS_COURANT = 20;

const char* repertoire_travail() { return etat_initialisation().pcRepertoireTravail; }

// Bytes below 0x20 and from 0x80 up become spaces.
std::string imprimable(std::string texte) {
  // The parameter is a copy, so the caller's text stays as it was. The cast matters where char is
  // signed: a byte such as 0xE9 would otherwise compare as a negative number.
  for (char& c : texte)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) c = ' ';
  return texte;
}

// Reads at most n bytes, so a fixed field that fills its whole width without a terminator is still
// handled. With n = 4, "01020304" gives "0102".
std::string debut(const char* texte, std::size_t n) { return std::string(texte, strnlen(texte, n)); }

void avertir(Statut s, Statut& avertissement) {
  // The warning is sticky: a later success does not clear it, and other statuses are left for the
  // caller to judge.
  if (s == KOB_AVERT_COMPOSANT) avertissement = KOB_AVERT_COMPOSANT;
}

// The component written as "<id>.adm" of the working directory and added to the list.
void enregistrer_numero(uint16_t id, const char* valeur, Statut& avertissement) {
  // Id 120 becomes "120.adm".
  const std::string nom = std::to_string(id) + ".adm";
  if (usEcrireComposantVerrouillage(repertoire_travail(), nom.c_str(), valeur) != KOB_OK)
    avertissement = KOB_AVERT_COMPOSANT;
  // The list gets the component even when its file could not be written, so the list can hold a
  // value the directory does not.
  ajouterComposant(id, valeur);
}

// Unloads tables still in memory, loads those of the tables directory, then copies label and
// version from the file's header. The result is both returned and kept in usSSPEtatInitialisation,
// which the next call reads to know whether there is something to unload.
Statut charger_tables_ssp() {
  EtatSuiviParc& e = etat_suivi_parc();
  if (e.usSSPEtatInitialisation == KOB_OK) usSupprTables();
  const char* tables = etat_kob().pcRepertoireTables;
  Statut r = tables == nullptr ? KOB_ERR_REPERTOIRE_TABLES : usGTChargerTablesSSP(tables);
  if (r == KOB_OK) {
    // The label and version of the file loaded, from its header.
    const std::string chemin = std::string(tables) + "/" + FICHIER_SSP;
    if (FILE* f = std::fopen(chemin.c_str(), "rb")) {
      VersionsSSP& v = versions_ssp();
      // The header is read into local buffers so that the shared versions change only once the
      // check has succeeded. If the file cannot be opened or the check refuses it, they stay as
      // usSSPInit reset them and the load still counts as successful.
      char libelle[sizeof v.szLibelle] = {}, version[sizeof v.szVersionTables] = {};
      if (usGTControlerFichier(f, FICHIER_SSP, VERSION_SSP, libelle, VERSION_SSP, version) == KOB_OK) {
        std::memcpy(v.szLibelle, libelle, sizeof libelle);
        std::memcpy(v.szVersionTables, version, sizeof version);
      }
      std::fclose(f);
    }
  }
  // usSupprTables also sets the state to KOB_ERR_NON_INITIALISE, so the assignment of r has to
  // come after it or the real cause of the failure would be lost.
  if (r != KOB_OK) usSupprTables();
  e.usSSPEtatInitialisation = r;
  return r;
}

Statut systeme_exploitation(Statut& avertissement) {
  utsname u{};
  const bool lu = ::uname(&u) == 0;
  // The cuts keep each text within 31 characters: "UNIX " is 5 and the system name at most 26; the
  // version line below is 15 + 1 + 15. If uname fails, fixed texts are recorded instead.
  const std::string nom = lu ? imprimable("UNIX " + debut(u.sysname, 26)) : "Mac OS X";
  const std::string version =
      lu ? imprimable(debut(u.version, 15) + "." + debut(u.release, 15)) : "inconnue";
  const std::string machine = lu ? imprimable(debut(u.machine, 31)) : "inconnue";
  const char* w = repertoire_travail();
  uint16_t id = 0;
  Statut s = usEcrireComposantNomFichier(COMPOSANT_NOM_OS, nom.c_str(), w);
  avertir(s, avertissement);
  if (s == KOB_OK && usGetIdxTypeComposant(COMPOSANT_NOM_OS, &id) == KOB_OK)
    ajouterComposant(id, nom.c_str());
  s = usEcrireComposantNomFichier(COMPOSANT_VERSION_OS, version.c_str(), w);
  avertir(s, avertissement);
  if ((s == KOB_OK || s == KOB_AVERT_COMPOSANT) &&
      usGetIdxTypeComposant(COMPOSANT_VERSION_OS, &id) == KOB_OK)
    ajouterComposant(id, version.c_str());
  s = usEcrireComposantNomFichier(COMPOSANT_MACHINE, machine.c_str(), w);
  avertir(s, avertissement);
  // Of the three writes, this is the one whose failure is returned. usSSPInit then skips the CPS,
  // certificate, reader-access manager and identity steps.
  if (s != KOB_OK && s != KOB_AVERT_COMPOSANT) return s;
  if (usGetIdxTypeComposant(COMPOSANT_MACHINE, &id) == KOB_OK) ajouterComposant(id, machine.c_str());
  return KOB_OK;
}

// The components that the CPS cryptography library reports, when it is installed.
void composants_cps(Statut& avertissement) {
  const std::string chemin = thelvane::plateforme::chemin_systeme(cpsosx::CHEMIN_CPSOSX);
  void* bibliotheque = ChargeLibrairie(chemin.c_str());
  if (bibliotheque == nullptr) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Librairie %s absente", chemin.c_str());
    return;
  }
  const auto information = reinterpret_cast<cpsosx::FnInformationPoste>(
      AdresseProcedure(bibliotheque, "CPS_InformationPoste"));
  const auto ouverture = reinterpret_cast<cpsosx::FnOuvertureSession>(
      AdresseProcedure(bibliotheque, "CPS_OuvertureSession"));
  const auto fermeture = reinterpret_cast<cpsosx::FnFermetureSession>(
      AdresseProcedure(bibliotheque, "CPS_FermetureSession"));
  // The three functions are needed together: without the closing one, a session would be opened
  // that could not be closed.
  if (information != nullptr && ouverture != nullptr && fermeture != nullptr) {
    uint8_t detail[cpsosx::TAILLE_DETAIL] = {};
    // Zero-filled, so the count read further down is 0 if the library wrote nothing there.
    uint8_t tampon[cpsosx::TAILLE_INFORMATION] = {};
    uint16_t session = 0, autre = 0, taille = cpsosx::TAILLE_INFORMATION;
    Statut s = ouverture("CPS", "SSP", detail, &session, &autre);
    if (s == KOB_OK) {
      s = information(session, &taille, tampon, detail);
      // The session is closed whatever the information answered.
      const Statut f = fermeture(session, detail);
      // The first failure is the one kept. A failed close after a good answer also counts, and the
      // entries are then not recorded.
      if (s == KOB_OK) s = f;
    }
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Librairie CPS usResultat = 0x%04x", s);
    uint16_t nombre = 0;
    // Copied byte by byte because the position in a byte buffer does not guarantee the alignment
    // of a 16-bit integer. The count is taken in the machine's own byte order.
    std::memcpy(&nombre, tampon + cpsosx::POSITION_NOMBRE, sizeof nombre);
    uint16_t id = 0;
    if (s == KOB_OK && nombre != 0 && usGetIdxTypeComposant(COMPOSANT_CPS, &id) == KOB_OK) {
      // The count comes from the library, so the second bound keeps the reads inside the part of
      // the buffer meant for entries.
      for (std::size_t i = 0; i < nombre && i < cpsosx::ENTREES_LUES_MAX; ++i) {
        const auto* entree = reinterpret_cast<const char*>(
            tampon + cpsosx::POSITION_ENTREES + i * cpsosx::TAILLE_ENTREE);
        const std::string texte = debut(entree, cpsosx::TAILLE_ENTREE);
        // A position of 0 means the text starts with the prefix; the same letters further along do
        // not exclude an entry. Skipped entries consume no id: with "TRELM 4.01", "VRM 2.0" and
        // "Cryptolib CPS 5.1.3", the third one takes the first id, 120.
        if (texte.rfind(PREFIXE_TRELM, 0) == 0 || texte.rfind(PREFIXE_VRM, 0) == 0) continue;
        enregistrer_numero(id, texte.c_str(), avertissement);
        ++id;
      }
    }
  } else {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "CPS_InformationPoste absente");
  }
  // Comes last, since the three function pointers are no longer valid once the library is
  // unloaded.
  DechargeLibrairie(bibliotheque);
}

void certificat_chiffrement(Statut& avertissement) {
  const char* tables = etat_kob().pcRepertoireTables;
  // Without a tables directory the function leaves silently; the error trace is kept for a
  // certificate that could not be read or recorded.
  if (tables == nullptr) return;
  const std::string chemin = std::string(tables) + (etat_kob().bCertDebug != 0
                                                        ? "/certificats-debug/certamod.pem"
                                                        : "/certamor.pem");
  CertificatAmo c;
  bool ecrit = lire_certificat_amo(chemin, &c);
  if (ecrit) {
    const std::pair<uint16_t, const std::string*> champs[] = {{ID_CERTIFICAT_FIN, &c.fin},
                                                             {ID_CERTIFICAT_DEBUT, &c.debut},
                                                             {ID_CERTIFICAT_SERIE, &c.numero_serie},
                                                             {ID_CERTIFICAT_EMETTEUR, &c.emetteur}};
    // A warning is remembered and the next field is still written, while another failure stops the
    // loop and leads to the trace. Neither stops the start, as the function returns nothing. The
    // ids 166 to 169 fit the one-byte parameter.
    for (const auto& [numero, valeur] : champs) {
      const Statut s = KOB_LIE(MC_usEcrireVersionComposant)(
          static_cast<uint8_t>(numero), valeur->c_str(), static_cast<uint16_t>(valeur->size()));
      if (s == KOB_AVERT_COMPOSANT) {
        avertissement = s;
      } else if (s != KOB_OK) {
        ecrit = false;
        break;
      }
    }
  }
  if (!ecrit)
    tracer(MODULE_PARC, NIVEAU_ERREUR,
           "Impossible d ecrire les informations du certificat de chiffrement amo ");
}

void composants_trelm(Statut& avertissement) {
  const VersionsProduit& v = etat_kob().g_stVersionsPdT;
  uint16_t id = 0;
  if (usGetIdxTypeComposant(COMPOSANT_TRELM, &id) == KOB_OK)
    enregistrer_numero(id, v.szTrelm[VERSION_TRELM], avertissement);
  if (usGetIdxTypeComposant(COMPOSANT_PROTOCOLES_TRELM, &id) != KOB_OK) return;
  // The id moves on by one for each protocol: from 12, the three fixed protocols take 12, 13 and
  // 14, and the loop below continues at 15.
  for (const std::size_t indice : {VERSION_PROTOCOLE_100, VERSION_PROTOCOLE_101, VERSION_PROTOCOLE_102})
    enregistrer_numero(id++, v.szTrelm[indice], avertissement);
  // Bounded by both the announced number and the capacity of the array. Each version is cut to 4
  // characters in case the field has no terminator.
  for (std::size_t i = 0; i < v.ucNbAutresProtocoles && i < AUTRES_PROTOCOLES_MAX; ++i)
    enregistrer_numero(id++, debut(v.tAutres[i].szVersion, 4).c_str(), avertissement);
}

}  // namespace

VersionsSSP& versions_ssp() {
  // Built on the first call and shared afterwards. Callers get a reference, so the reset in
  // usSSPInit is seen by whoever reads the versions later.
  static VersionsSSP v;
  return v;
}

void usSupprTables() {
  usGTSupprTablesSSP();
  // This state also tells charger_tables_ssp that there is nothing left to unload.
  etat_suivi_parc().usSSPEtatInitialisation = KOB_ERR_NON_INITIALISE;
}

// Keeps one workstation identity from start to start: the identity file is loaded when it can be,
// and a new identity is made from the current time only if that fails and the workstation
// identifier is not in the list. Must run after the list has been emptied and refilled, since it
// looks there.
void identificationPdt() {
  uint16_t id_identifiant = 0, id_identite = 0;
  if (usGetIdxTypeComposant(COMPOSANT_IDENTIFIANT_POSTE, &id_identifiant) != KOB_OK) return;
  const std::string cle_identifiant = std::to_string(id_identifiant);
  // The element borrows the bytes of cle_identifiant, which must therefore outlive it.
  DataElement cle{static_cast<uint16_t>(cle_identifiant.size()),
                  reinterpret_cast<uint8_t*>(const_cast<char*>(cle_identifiant.data()))};
  const bool existe = usClefExiste(&etat_magasin().listeInfoVersionSSP, &cle) == 1;
  if (existe) tracer(MODULE_PARC, NIVEAU_DEBUG, "identificationPdt Pdt existe");
  const char* nom = nullptr;
  if (usGetNomFichier(FICHIER_IDENTITE_POSTE, &nom) != KOB_OK || nom == nullptr) return;
  if (usGetIdxTypeComposant(COMPOSANT_IDENTITE_POSTE, &id_identite) != KOB_OK) return;
  const std::string cle_identite = std::to_string(id_identite);
  if (usChargerVersionFichier(repertoire_travail(), nom, cle_identite.c_str(),
                              cle_identite.size()) == KOB_OK) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "identificationPdt chargment ident.pdt");
    return;
  }
  // A workstation already known by its identifier is not given a time-based identity.
  if (existe) return;
  char temps[TAILLE_TEMPS_COURANT] = {};
  usDonneTempsCourant(temps, sizeof temps);
  usEcrireComposant(repertoire_travail(), nom, temps);
  ajouterComposant(id_identite, temps);
}

Statut usSSPInit() {
  KOB_GARDE();
  tracer(MODULE_PARC, NIVEAU_INFO, "usSSPInit >> IN");
  Statut avertissement = KOB_OK;
  // Cleared before loading, so a failed load does not leave the label and version of the previous
  // tables.
  versions_ssp() = VersionsSSP{};
  // Entries of an earlier start are dropped here; the head is then set to null so that additions
  // begin a new list.
  usSupprimerTous(&etat_magasin().listeInfoVersionSSP);
  etat_magasin().listeInfoVersionSSP = nullptr;

  uint16_t id = 0;
  avertir(usEcrireComposantNomFichier(COMPOSANT_VERSION_TABLES_SSP, VERSION_SSP, repertoire_travail()),
          avertissement);
  if (usGetIdxTypeComposant(COMPOSANT_VERSION_TABLES_SSP, &id) == KOB_OK) ajouterComposant(id, VERSION_SSP);

  Statut statut = charger_tables_ssp();
  if (statut == KOB_OK) {
    const char* activation = nullptr;
    // Tables without this value end the inventory with KOB_NON_TROUVE, although they stay loaded.
    if (usGetSSPValeur(VALEUR_ACTIVATION, &activation) != KOB_OK) {
      statut = KOB_NON_TROUVE;
    } else if (activation != nullptr && activation[0] != '\0') {
      etat_suivi_parc().bSSPActif = activation[0] == '1' ? 1 : 0;
    }
  }
  if (statut == KOB_OK) statut = systeme_exploitation(avertissement);
  if (statut == KOB_OK) {
    // The CPS library is consulted only when the reader-access manager's state is 0; the steps
    // that follow do not depend on it.
    if (etat_kob().usEtatTRELM == 0) composants_cps(avertissement);
    certificat_chiffrement(avertissement);
    composants_trelm(avertissement);
    identificationPdt();
    chargeIniDelai();
  }
  // A blocking error hides the warning, which is returned only when the inventory went to its end.
  const Statut resultat = statut != KOB_OK ? statut : avertissement;
  tracer(MODULE_PARC, NIVEAU_INFO, "usSSPEtatInitialisation = 0x%04X, usResultat = 0x%04X",
         etat_suivi_parc().usSSPEtatInitialisation, resultat);
  return resultat;
}

Statut usSSPLibererStockSSP() {
  EtatSuiviParc& e = etat_suivi_parc();
  // Pointer and size are cleared along with the release, so that no reader finds a length for a
  // block that is gone.
  liberer(e.pcDataKOBOld);
  e.pcDataKOBOld = nullptr;
  e.stTailleDataKOBOld = 0;
  return KOB_OK;
}

Statut usSSPLibererConfig() {
  KOB_GARDE();
  // The status returned is that of the list alone; the tables and the old data are released
  // whatever it was.
  const Statut r = usSupprimerTous(&etat_magasin().listeInfoVersionSSP);
  etat_magasin().listeInfoVersionSSP = nullptr;
  usSupprTables();
  usSSPLibererStockSSP();
  return r;
}

}  // namespace kob
