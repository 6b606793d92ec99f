// KOB_LireDroitsOrbile: the patient card read through the card management, under the protection
// of the professional card when one is found, with the offline authentication of
// second-generation cards; the card's record reshaped into the reader message (message_droits.cpp)
// and converted into the patient zone by the business script KOB_LCPConverMsgV1TER, or, for a
// test or demonstration card in test mode, answered from a prepared file of the working directory
// (section TESTKOB of korum.ini: NumeroFichierOrbile, NomFichierOrbile<n>).
//
// usLECLireDV is the read that the invoice securing shares: without protection (the message then
// has nature 3), from caller kind 1. The output zone is set only when the message treatment
// succeeded; every other path leaves it null and 0, and frees what it allocated.
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "api_mgc.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "hote_script.h"
#include "initialisation_kob.h"
#include "korum.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "pont_script.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_LireDroitsOrbile";
constexpr const char* LIBELLE_CONTROLE = "KOB_DroitsORBILE";
constexpr uint16_t CARTE_PATIENT = 1, CARTE_PS = 2;
constexpr uint8_t FORMAT_MESSAGE = 1, AUTHENTIFICATION_DEMANDEE = 1;
// Caller kind passed by usLECLireDroitsOrbile. In usLECLireDV it decides whether a restarted
// terminal is recorded and its return code cleared.
constexpr uint8_t APPEL_API = 3;
constexpr std::size_t TAILLE_ALEA = 8, TAILLE_CHAMP_VERSION = 8, TAILLE_VERSION_KOB = 4;
// Value that stands for a missing number key, so a key explicitly set to -1 also turns the test
// files off.
constexpr int32_t KORUM_ABSENTE = -1;
constexpr const char* SECTION_TEST = "TESTKOB";
constexpr const char* CLE_NUMERO_FICHIER = "NumeroFichierOrbile";
constexpr const char* CLE_NOM_FICHIER = "NomFichierOrbile";
constexpr std::size_t TAILLE_NOM_FICHIER = 1024;
constexpr int32_t GENRE_TAILLE_SORTIE = 2;

// Mode 4 is folded into MODE_ACCES_TERMINAL so that the two compare equal when the readers are
// matched. Other values pass unchanged, unknown ones included, and usLECLireDroitsOrbile refuses
// those.
uint8_t mode_acces(const carte::InfosLecteur& i) { return i.mode_acces == 4 ? MODE_ACCES_TERMINAL : i.mode_acces; }

void tracer_infos(const char* pcNom, uint16_t usCode, const carte::InfosLecteur& i) {
  tracer(MODULE, NIVEAU_DEBUG,
         "MGC_InfosLecteur NomRessPasseParam = %s, CR = 0x%04x, nom de ressource = %s, mode d acces = 0x%02x, "
         "type de carte = 0x%04x, numero de coupleur = 0x%04x, numero de lecteur = 0x%04x",
         pcNom != nullptr ? pcNom : "", usCode, i.nom_ressource, i.mode_acces, i.type_carte, i.num_coupleur,
         i.num_lect);
}

// The card-management resources released whatever happens.
struct Poignee {
  // 0 means that nothing was obtained, and the destructor then makes no release call.
  uint64_t valeur = 0;
  ~Poignee() {
    if (valeur != 0) MGC_LibererRessource(valeur);
  }
};
// Owns a block obtained from allouer, which has to go back through liberer rather than delete or
// free.
struct BlocCommun {
  void* bloc = nullptr;
  ~BlocCommun() { liberer(bloc); }
};

// The name of test file n of section TESTKOB, empty when the key is missing.
std::string nom_fichier_test(int32_t n) {
  // The longest key fits: 16 characters of prefix, 11 for -2147483648 and the terminator make 28
  // of the 32 bytes.
  char cle[32];
  std::snprintf(cle, sizeof cle, "%s%d", CLE_NOM_FICHIER, n);
  // Zeroed first, so a read that writes nothing yields the empty string that servir_fichier_test
  // takes for a missing file name.
  char nom[TAILLE_NOM_FICHIER + 1] = {};
  KOB_LIE(MC_ulLireChaineKorum)(SECTION_TEST, cle, nom, sizeof nom);
  return nom;
}

// Stores the number, as decimal text, that the next call of servir_fichier_test will read to
// choose its file.
void ecrire_numero_fichier(int32_t n) {
  const std::string texte = std::to_string(n);
  KOB_LIE(MC_bEcrireChaineKorum)(SECTION_TEST, CLE_NUMERO_FICHIER, texte.c_str());
}

// The test file served in place of the script, when test mode names one and it can be read:
// true with the output zone set; false when the script is to run.
bool servir_fichier_test(ZData* ptZDataOut, Statut* pusResultat) {
  const int32_t n = KOB_LIE(MC_lLireLongKorum)(SECTION_TEST, CLE_NUMERO_FICHIER);
  if (n == KORUM_ABSENTE) return false;
  std::string nom = nom_fichier_test(n);
  // With number 2 stored and file 2 named, file 2 is served and 3 is stored, so successive reads
  // walk through the prepared files.
  int32_t suivant = n + 1;
  if (nom.empty()) {
    // Past the last file: the numbering starts again at 1, and so will the next read.
    ecrire_numero_fichier(1);
    nom = nom_fichier_test(1);
    if (nom.empty()) return false;
    suivant = 1;
  }
  char* chemin = nullptr;
  // Nothing has been put in the output zone yet, so a path that cannot be built still lets the
  // script answer.
  if (usConstruireChemin(etat_initialisation().pcRepertoireTravail, nom.c_str(), &chemin) != KOB_OK) return false;
  FILE* fichier = nullptr;
  const Statut ouverture = usKOB_OuvrirFichier(chemin, "rb", &fichier);
  liberer(chemin);
  uint64_t longueur = 0;
  // A file that cannot be opened or measured also falls back to the script. The handle is closed
  // here because it may be open when only the measuring failed.
  if (ouverture != KOB_OK || usKOB_LongueurFichier(fichier, &longueur) != KOB_OK) {
    if (fichier != nullptr) usKOB_FermerFichier(fichier);
    return false;
  }
  // An empty file still gets a block of one byte, so the zone pointer is set. The size reported
  // further down is the real length, 0.
  Statut s = usMEMAllouerZoneSortie(longueur == 0 ? 1 : longueur, ptZDataOut);
  uint64_t lu = longueur;
  if (s == KOB_OK) s = usKOB_LireBufferFichier(fichier, ptZDataOut->TZData[0], &lu);
  usKOB_FermerFichier(fichier);
  // Fewer bytes than the measured length counts as a failure, otherwise the end of the zone would
  // hold bytes that never came from the file.
  if (s == KOB_OK && lu != longueur) s = KOB_ERR_FICHIER;
  // On failure the zone is given back and the number does not advance, so the next read tries the
  // same file again.
  if (s != KOB_OK) {
    usMEMLibererZone(ptZDataOut);
  } else {
    ptZDataOut->TTailleZone[0] = longueur;
    ecrire_numero_fichier(suivant);
  }
  *pusResultat = s;
  // Once the file was opened and measured the answer is true even if loading it failed: the error
  // travels through pusResultat and the script does not run in its place.
  return true;
}

}  // namespace

Statut usLECControlOrbileEnOppo() { return KOB_OK; }

// Asks the script engine how large the reply may be. The size is written only when the call
// succeeds and its first result reads as an integer, so the caller must set it to 0 beforehand, as
// usLECConverDroitsV1TERMsgOut does.
Statut usLECLDVScriptCalculerTailleMsgOut(uint16_t* pusTaille) {
  AppelScript appel;
  if (const Statut c = appel.statut_creation(); c != KOB_OK) return c;
  // A call the engine cannot make leaves the size at 0 without failing the step.
  const Statut s = appel.appeler("KOB_LDVCalculerTailleMsgOut", {INT_TO_JSVAL(GENRE_TAILLE_SORTIE)});
  if (s == KOB_ERR_EXECUTION_SCRIPT) return KOB_OK;
  if (s != KOB_OK) return s;
  int64_t taille = 0;
  if (appel.lire_entier(0, &taille) == KOB_OK) *pusTaille = static_cast<uint16_t>(taille);
  tracer(MODULE, NIVEAU_DEBUG, "Taille maximale de réponse du TLA : %u"_w1252.c_str(), *pusTaille);
  return KOB_OK;
}

// The script exchanges data through named zones: it finds the message as ZoneMsgZones and writes
// to ZoneSortieGrps, whose buffer is then taken over as the output. Each step runs only if the
// previous ones succeeded, while the cleanup at the end depends on what was really created.
Statut usLECConverDroitsV1TERMsgOut(const uint8_t* pucMessage, uint64_t szTaille, uint8_t ucNature,
                                    const char* pcDate, ZData* ptZDataOut) {
  const EnvironnementScripts& env = environnement_scripts();
  ZoneScript message;
  Statut s = message.enregistrer(const_cast<uint8_t*>(pucMessage), szTaille, 0, "ZoneMsgZones");
  uint16_t taille = 0;
  if (s == KOB_OK) s = usLECLDVScriptCalculerTailleMsgOut(&taille);
  // AUCUNE marks that no output zone was created, which lets the cleanup tell an early failure
  // from a zone it must release.
  uint16_t numero = ZoneScript::AUCUNE;
  if (s == KOB_OK) s = KOB_LIE(MC_usCreerZoneMemoire)(taille, 1, &numero);
  if (s == KOB_OK) {
    JSObject* objet = nullptr;
    s = KOB_LIE(MS_usInitialiserZoneMemoire)(env.contextJS, env.globalJS, "ZoneSortieGrps", numero, &objet);
    // A root is known to the engine by the address of the variable, so it is removed before objet
    // goes out of scope; the collector would otherwise follow a dead stack slot. The test is on
    // objet, not on the status, so a failed initialisation that set it is covered too.
    if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet);
  }
  if (s == KOB_OK) {
    AppelScript appel;
    // The nature reaches the script as a text of one character holding the raw value, not its
    // digit: 3 is sent as the byte 0x03. A nature of 0 makes an empty text.
    const char nature[2] = {static_cast<char>(ucNature), '\0'};
    tracer(MODULE, NIVEAU_DEBUG, "Appel KOB_LCPConverMsgV1TER avec ucNatMess  = 0x%02x", ucNature);
    s = appel.statut_creation();
    if (s == KOB_OK)
      s = appel.appeler("KOB_LCPConverMsgV1TER",
                        {AppelScript::texte(pcDate != nullptr ? pcDate : ""), AppelScript::texte(nature)}, nullptr,
                        false);
  }
  uint8_t* tampon = nullptr;
  std::size_t donnees = 0;
  // The buffer's address is fetched before the zone is released by its number, after which it
  // could no longer be looked up. The buffer itself outlives the zone and belongs to this function
  // until it is handed over or freed.
  if (numero != ZoneScript::AUCUNE) {
    KOB_LIE(MC_pucLireBuffer)(numero, &donnees, &tampon);
    KOB_LIE(MC_usLibererZoneMemoire)(numero);
  }
  // The zone's buffer is the caller's on success only.
  if (s == KOB_OK && tampon != nullptr) {
    ptZDataOut->TZData[0] = tampon;
    ptZDataOut->TTailleZone[0] = donnees;
  } else {
    liberer(tampon);
    // A script that succeeded without leaving a buffer becomes an error, so KOB_OK is never
    // returned with an unset zone.
    if (s == KOB_OK) s = KOB_ERR_EXECUTION_SCRIPT;
  }
  return s;
}

// Chooses between a prepared file and the script. The size is tested before the first byte is
// read, and the test section is consulted only for a message starting with T or D; any other goes
// straight to the script.
Statut usLECV1TERPhysiqueTraitMsgOut(uint8_t ucNature, const uint8_t* pucMessage, uint64_t szTaille,
                                     ZData* ptZDataOut, const char* pcDate) {
  Statut s = KOB_OK;
  if (szTaille > 0 && (pucMessage[0] == 'T' || pucMessage[0] == 'D') && servir_fichier_test(ptZDataOut, &s))
    return s;
  return usLECConverDroitsV1TERMsgOut(pucMessage, szTaille, ucNature, pcDate, ptZDataOut);
}

// Reads the card, turns the return code into a status and a nature, builds the reader message and
// has it converted. A warning does not stop the path: its data is converted like that of a clean
// read, and with protection 1 the warning status is returned beside the filled zone.
Statut usLECLireDV(char* pcNomRessourcePS, const char* pcNomRessourceLecteur, char* pcCodePorteur,
                   const char* pcDate, char* pcTypeCarte, uint8_t* pucNumSerie, ZData* ptZDataOut,
                   uint8_t ucProtection, uint8_t ucAppelant) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECLireDV >> IN");
  // Returns go through this helper so that the closing trace and the final status are logged on
  // refusals as well.
  const auto fin = [](Statut r) {
    tracer(MODULE, NIVEAU_INFO, "usLECLireDV << OUT");
    tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
    return r;
  };
  if (ptZDataOut == nullptr || ptZDataOut->TZData == nullptr || ptZDataOut->TTailleZone == nullptr)
    return fin(KOB_ERR_SORTIE);
  // Reset before the other checks, so a refused date or a failed read leaves a null zone of size
  // 0.
  ptZDataOut->TZData[0] = nullptr;
  ptZDataOut->TTailleZone[0] = 0;
  // The length is checked before the date itself: "20261231" goes on to usMANIsDate8, while
  // "2026123" is refused at once.
  if (pcDate == nullptr || std::strlen(pcDate) != 8 || usMANIsDate8(pcDate) != KOB_OK) return fin(KOB_ERR_ARGUMENT);
  uint8_t alea[TAILLE_ALEA];
  // The read is abandoned when no random bytes can be drawn, since a predictable challenge would
  // make the card's authentication worthless.
  if (RAND_bytes(alea, sizeof alea) != 1) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR sur le tirage de l alea");
    return fin(KOB_ERR_ZONE);
  }
  // The framework's version text, then four zero bytes, goes with the challenge into the card's
  // internal authentication.
  char version[TAILLE_CHAMP_VERSION + 1] = {};
  std::memcpy(version, etat_kob().g_stVersionsPdT.tables.szVersionKOB, TAILLE_VERSION_KOB);
  tracer(MODULE, NIVEAU_DEBUG, "Appel MGC_LireDroitsOrbile avec ucProtection  = 0x%02x", ucProtection);
  uint8_t* record = nullptr;
  uint64_t taille = 0;
  // Declared before the read so that each later return releases the resource, and only after the
  // record has been used for the last time.
  Poignee poignee;
  uint16_t code = services_lecteur().lire_droits(pcNomRessourceLecteur, pcNomRessourcePS, pcCodePorteur, FORMAT_MESSAGE,
                                                 ucProtection, AUTHENTIFICATION_DEMANDEE, alea, version, &record,
                                                 &taille, &poignee.valeur);
  tracer(MODULE, NIVEAU_DEBUG, "Taille des donnees = %lu, code retour MGC_LireDroitsOrbile = 0x%04x",
         static_cast<unsigned long>(taille), code);
  // A restarted terminal is treated as a successful read: the reader is noted in the fleet
  // tracking when its name is known, and the code is cleared in both cases. For other caller kinds
  // the code goes to the conversion unchanged.
  if (ucAppelant == APPEL_API && code == MGC_TERMINAL_REDEMARRE) {
    if (pcNomRessourceLecteur == nullptr || pcNomRessourceLecteur[0] == '\0')
      tracer(MODULE, NIVEAU_ERREUR,
             "Attention : pcNomRessourceLecteur non renseigne => lecteur non enregistre dans le suivi de parc");
    else
      usSPUpdateEtatConfigLecteur(pcNomRessourceLecteur, "1");
    code = 0;
  }
  uint8_t nature = 0;
  const Statut converti = usConverCodeRetourMGC(code, &nature);
  // A successful read without protection still carries the warning nature into the message, so the
  // script can tell it from a protected one.
  if (ucProtection == 0 && converti == KOB_OK) nature = NATURE_AVERTISSEMENT;
  // An error whose nature is a warning came with data and goes on; any other error stops here,
  // before the record is touched.
  if (converti != KOB_OK && nature != NATURE_AVERTISSEMENT) return fin(converti);

  // The room is computed for at least a header, even for a shorter record. The real size is still
  // what construire_message_orbile receives.
  const std::size_t place = taille_message_orbile(taille < TAILLE_ENTETE_RECORD_ORBILE ? TAILLE_ENTETE_RECORD_ORBILE
                                                                                       : taille);
  BlocCommun message{allouer(place)};
  if (message.bloc == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pucMsgTmp NULL");
    return fin(KOB_ERR_MEMOIRE);
  }
  auto* octets = static_cast<uint8_t*>(message.bloc);
  std::size_t lg = 0;
  if (const Statut m = construire_message_orbile(record, taille, octets, place, &lg); m != KOB_OK) return fin(m);
  // Read only once the message has been built from the record. For a record starting 'T' 00 01 E2
  // 40 the type is 'T' and the serial number the four bytes 00 01 E2 40, so pucNumSerie needs room
  // for 4. Both are set even if the treatment below fails.
  if (pcTypeCarte != nullptr) *pcTypeCarte = static_cast<char>(record[0]);
  if (pucNumSerie != nullptr) std::memcpy(pucNumSerie, record + 1, 4);
  tracer(MODULE, NIVEAU_DEBUG, "Taille du message retour du lecteur = %u", static_cast<unsigned>(lg));
  const Statut traitement = usLECV1TERPhysiqueTraitMsgOut(nature, octets, lg, ptZDataOut, pcDate);
  if (traitement != KOB_OK) return fin(traitement);
  // The treatment succeeded at this point, so an unprotected read answers KOB_OK, while a
  // protected one returns the read's own status, which may be a warning.
  return fin(ucProtection == 1 ? converti : traitement);
}

// Queries both readers, checks that they can work together, then hands over to usLECLireDV. A
// refusal made here returns before the output zone is touched.
Statut usLECLireDroitsOrbile(char* pcNomRessourcePS, char* pcNomRessourceLecteur, const char* pcCodePorteur,
                             const char* pcDate, char* pcTypeCarte, uint8_t* pucNumSerie, ZData* ptZDataOut) {
  carte::InfosLecteur patient{}, pro{};
  uint16_t code = services_lecteur().infos_lecteur(pcNomRessourceLecteur, CARTE_PATIENT, &patient, nullptr, nullptr);
  tracer_infos(pcNomRessourceLecteur, code, patient);
  uint8_t nature = 0;
  Statut s = usConverCodeRetourMGC(code, &nature);
  // Any status other than KOB_OK on the patient reader ends the operation, unlike the professional
  // one below, whose failure merely skips the checks.
  if (s != KOB_OK) return s;
  code = services_lecteur().infos_lecteur(pcNomRessourcePS, CARTE_PS, &pro, nullptr, nullptr);
  tracer_infos(pcNomRessourcePS, code, pro);
  // Without a professional card the patient card is still read: the checks apply only to one
  // that was found.
  if (usConverCodeRetourMGC(code, &nature) == KOB_OK) {
    switch (mode_acces(pro)) {
      case MODE_ACCES_PCSC:
        if (mode_acces(patient) != MODE_ACCES_PCSC) {
          tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : noms de ressource incohérents"_w1252.c_str());
          return KOB_ERR_RESSOURCE_INCONNUE;
        }
        // Two PC/SC cards need two distinct readers. The names compared are those the card
        // management reported, because the caller's may be empty, and the comparison is bounded by
        // the size of the field.
        if (std::strncmp(pro.nom_ressource, patient.nom_ressource, sizeof pro.nom_ressource) == 0) {
          tracer(MODULE, NIVEAU_ERREUR, "ERREUR : noms de ressource identiques = %s", pro.nom_ressource);
          return KOB_ERR_RESSOURCE_INCONNUE;
        }
        break;
      case MODE_ACCES_TERMINAL:
        if (mode_acces(patient) != MODE_ACCES_TERMINAL) return KOB_ERR_RESSOURCE_INCONNUE;
        s = usLECControleTrelmEtParametres(pcNomRessourcePS, pcNomRessourceLecteur, LIBELLE_CONTROLE);
        if (s != KOB_OK) return s;
        break;
      case MODE_ACCES_PCSC_TRELM:
        tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : accès à un lecteur PC/SC via le TRELM interdit"_w1252.c_str());
        return KOB_ERR_RESSOURCE_INCONNUE;
      default:
        tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : mode accès lecteur inconnu"_w1252.c_str());
        return KOB_ERR_ZONE;
    }
  }
  usSetSeed(pcNomRessourcePS);
  // Checked again because the switch is skipped when no professional card is found. A patient
  // reader in mode MODE_ACCES_PCSC_TRELM is refused here in that case.
  const uint8_t mode = mode_acces(patient);
  if (mode != MODE_ACCES_PCSC && mode != MODE_ACCES_TERMINAL) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : mode accès lecteur inconnu"_w1252.c_str());
    return KOB_ERR_ZONE;
  }
  return usLECLireDV(pcNomRessourcePS, pcNomRessourceLecteur, const_cast<char*>(pcCodePorteur), pcDate, pcTypeCarte,
                     pucNumSerie, ptZDataOut, 1, APPEL_API);
}

// Registers the converted patient zone for the script and fetches two results: the serial number
// as text (index 0) and its size (index 1). A zone without data or a destination without room is
// refused first.
Statut usScriptLireNumSerieOrbile(char* pcNumSerie, std::size_t szPlace, uint16_t* pusTaille, ZData tZData) {
  if (tZData.TZData == nullptr || tZData.TZData[0] == nullptr || pcNumSerie == nullptr || szPlace == 0)
    return KOB_ERR_EXECUTION_SCRIPT;
  ZoneScript zone;
  if (zone.enregistrer(tZData.TZData[0], tZData.TTailleZone[0], 1, "ZoneOrbileOut") != KOB_OK)
    return KOB_ERR_EXECUTION_SCRIPT;
  AppelScript appel;
  if (appel.statut_creation() != KOB_OK) return KOB_ERR_EXECUTION_SCRIPT;
  const Statut s = appel.appeler("KOB_LDVNumSerieOrbile", {});
  if (s != KOB_OK) return s;
  std::string serie;
  int64_t taille = 0;
  if (appel.lire_texte(0, &serie) != KOB_OK || appel.lire_entier(1, &taille) != KOB_OK) return KOB_ERR_EXECUTION_SCRIPT;
  // One byte is kept for the terminator: with szPlace 9, a text of 12 characters is cut to 8.
  // szPlace cannot be 0 here, so the subtraction does not wrap. pusTaille still receives the size
  // given by the script, not the number of characters copied.
  const std::size_t n = serie.size() < szPlace - 1 ? serie.size() : szPlace - 1;
  std::memcpy(pcNumSerie, serie.data(), n);
  pcNumSerie[n] = '\0';
  if (pusTaille != nullptr) *pusTaille = static_cast<uint16_t>(taille);
  return KOB_OK;
}

}  // namespace kob

uint16_t KOB_LireDroitsOrbile(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                              const char* pcCodePorteur, const char* pcDateReference, uint8_t** pZDataOut,
                              uint64_t* pszTailleDataOut) {
  using namespace kob;
  // A warning that comes with data keeps its zone: the outputs are reset here only before the
  // read, never by the frame.
  return operation_elementaire(
      NOM_OPERATION,
      [&]() -> Statut {
        // The outputs are reset on this path too, so a caller that ignores the status does not
        // find old values in them.
        if (const Statut etat = etat_initialisation().usEtatInitialisation; etat != KOB_OK) {
          usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut);
          return etat;
        }
        Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
        // Local writable copies, because the functions below take non-const names; a null name
        // becomes an empty one.
        char ps[TAILLE_NOM_RESSOURCE + 1] = {}, lecteur[TAILLE_NOM_RESSOURCE + 1] = {};
        if (s == KOB_OK) s = usIAChaineVideSiEntreeNulle(pcNomRessourcePS, ps, sizeof ps);
        if (s == KOB_OK) s = usIAChaineVideSiEntreeNulle(pcNomRessourceLecteur, lecteur, sizeof lecteur);
        if (s != KOB_OK) return s;
        char type = 0;
        uint8_t serie[4] = {};
        // The zone points straight at the caller's two variables, so what usLECLireDV stores in it
        // is already the result of this call.
        ZData zone{1, pZDataOut, pszTailleDataOut};
        s = usLECLireDroitsOrbile(ps, lecteur, pcCodePorteur, pcDateReference, &type, serie, &zone);
        // Skipped when the read returned a warning, whose status must reach the caller unchanged.
        if (s == KOB_OK) s = usLECControlOrbileEnOppo();
        return s;
      },
      true);
}
