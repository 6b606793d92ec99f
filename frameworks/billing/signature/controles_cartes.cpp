// The controls of the cards before a signature: the CPS card's situation (its billing
// identifier, its right to sign invoices or batches) and the patient card's NIR.
//
// Each card is read once per card session: what a read gave is kept with the session it was made
// in (lecteurs_mgc.h: the card powered, the reader's counter of its state changes, the card
// management's start) and the reader's name, and a later control in the same session checks that
// session in one connection and one reader message instead of reading the card again. A card
// taken out or put in, powered off, another card, another reader, a new start of the card
// management, or for the CPS card another holder code than the one the kept read presented, each
// leads to the card being read again. On a real card every exchange costs tens of milliseconds.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api_mgc.h"
#include "cadre_kob.h"
#include "allocation_kob.h"
#include "codec_zone.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "lecteur_parc.h"
#include "portabilite.h"
#include "services_signature.h"
#include "signature_cartes.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint8_t FORMAT_EXPORT = 1;
constexpr uint8_t CONTROLE_COUPLES = 1;
constexpr uint8_t MODE_TERMINAL = 3;
constexpr uint16_t MGC_TERMINAL_REDEMARRE = 0xA211;
constexpr uint16_t GROUPE_CARTE_VITALE = 101;
constexpr uint8_t CHAMP_NIR = 8;
constexpr std::size_t LG_NIR = 13;

constexpr ServicesSignature SERVICES_REELS{&usLECLireDV, &carte::sessionCarte};
const ServicesSignature* services_en_place = &SERVICES_REELS;

// The holder code of a read, kept only as its keyed digest under a key drawn once per process:
// enough to tell the same code again, never the code.
struct EmpreinteCode {
  unsigned char octets[32] = {};
  bool faite = false;
};
bool empreinte_code(const char* code, EmpreinteCode* e) {
  static unsigned char cle[32];
  static const bool tiree = RAND_bytes(cle, sizeof cle) == 1;
  unsigned int lg = 0;
  const char* texte = code != nullptr ? code : "";
  e->faite = tiree && HMAC(EVP_sha256(), cle, sizeof cle, reinterpret_cast<const unsigned char*>(texte),
                           std::strlen(texte), e->octets, &lg) != nullptr &&
             lg == sizeof e->octets;
  return e->faite;
}

// The CPS card's export (format 1 of its read) kept for its card session.
struct LectureCPSGardee {
  bool valide = false;
  std::string ressource;
  EmpreinteCode code;
  carte::SessionCarte session;
  std::vector<uint8_t> export_cps;
};
LectureCPSGardee& lecture_cps_gardee() {
  static LectureCPSGardee g;
  return g;
}

// What the patient card's read gave for its card session: the NIR of group 101, the flux type
// and the serial number.
struct LecturePatientGardee {
  bool valide = false;
  std::string ressource;
  carte::SessionCarte session;
  uint8_t nir[LG_NIR] = {};
  bool nir_lu = false;
  char type_flux = 0;
  uint8_t num_serie[4] = {};
};
LecturePatientGardee& lecture_patient_gardee() {
  static LecturePatientGardee g;
  return g;
}

// The session of the card of that kind in the named reader: true when it was taken.
bool prendre_session(const char* ressource, uint16_t genre, carte::SessionCarte* session) {
  const auto prendre = services_signature().session_carte;
  return prendre != nullptr && prendre(ressource, genre, session) == 0;
}
// The session of a card whose read is kept, still the same: true when the kept read stands.
bool meme_session(const char* ressource, uint16_t genre, const carte::SessionCarte& gardee) {
  carte::SessionCarte maintenant;
  return prendre_session(ressource, genre, &maintenant) && gardee.meme_que(maintenant);
}

// The deferred check of the patient card's session: held by the signature, and the session the
// control took its kept read in.
struct Differe {
  int tenue = 0;
  bool a_confirmer = false;
};
Differe& differe() {
  static Differe d;
  return d;
}

}  // namespace

void oublier_lectures_cartes() {
  lecture_cps_gardee() = LectureCPSGardee{};
  oublier_lecture_patient();
}
void oublier_lecture_patient() {
  lecture_patient_gardee() = LecturePatientGardee{};
  differe().a_confirmer = false;
}

ConfirmationDiffereePatient::ConfirmationDiffereePatient() {
  ++differe().tenue;
  differe().a_confirmer = false;
}
ConfirmationDiffereePatient::~ConfirmationDiffereePatient() {
  if (--differe().tenue == 0) differe().a_confirmer = false;
}
const carte::SessionCarte* session_patient_a_confirmer() {
  const LecturePatientGardee& g = lecture_patient_gardee();
  return differe().a_confirmer && g.valide ? &g.session : nullptr;
}

const ServicesSignature& services_signature() { return *services_en_place; }
namespace essai {
void remplacer_services_signature(const ServicesSignature* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

Statut usControleExportCPS(const uint8_t* e, uint64_t lg, uint8_t ucNumSituation,
                           const char* pcIdFacturation, uint8_t ucUsage) {
  KOB_GARDE();
  if (e == nullptr || lg <= LG_ENTETE_EXPORT_CPS) return KOB_ERR_SITUATION_ABSENTE;
  const uint64_t categorie = (e[5] - '0') * 10u + (e[6] - '0');
  if (ucUsage == USAGE_CPS_LOT && categorie == 2) {
    for (uint64_t o = LG_ENTETE_EXPORT_CPS; o + LG_SITUATION_EXPORT_CPS <= lg; o += LG_SITUATION_EXPORT_CPS)
      if (e[o + 116] == '1') return KOB_OK;
    return KOB_ERR_SITUATION_INTERDITE;
  }
  for (uint64_t o = LG_ENTETE_EXPORT_CPS; o + LG_SITUATION_EXPORT_CPS <= lg; o += LG_SITUATION_EXPORT_CPS) {
    const uint8_t* s = e + o;
    if (s[0] != ucNumSituation) continue;
    if (pcIdFacturation == nullptr || std::memcmp(s + 65, pcIdFacturation, 8) != 0) {
      tracer(MODULE, NIVEAU_ERREUR, "%s",
             "ERREUR : identifiant de facturation transmis différent de celui en carte"_w1252.c_str());
      tracer(MODULE, NIVEAU_ERREUR, "Numéro logique de situation : %d"_w1252.c_str(), ucNumSituation);
      if (pcIdFacturation != nullptr)
        usCS_traceBin(reinterpret_cast<const uint8_t*>(pcIdFacturation), 8, "%s",
                      "Identifiant de facturation dans la facture:");
      usCS_traceBin(s + 65, 8, "%s", "Identifiant de facturation dans la CPS:");
      return KOB_ERR_IDENTIFIANT_FACTURATION;
    }
    if (ucUsage == USAGE_CPS_FACTURE) return s[115] == '0' ? KOB_ERR_SITUATION_INTERDITE : KOB_OK;
    if (ucUsage == USAGE_CPS_LOT) return s[116] == '0' ? KOB_ERR_SITUATION_INTERDITE : KOB_OK;
    return KOB_ERR_ZONE;
  }
  return KOB_ERR_SITUATION_ABSENTE;
}

Statut usControlesSecurisationCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                  uint8_t ucModeAcces, const char* pcCodePorteur,
                                  uint8_t ucNumSituation, const char* pcIdFacturation,
                                  uint8_t ucUsage, char* pcTypeCarte, uint8_t* pucNumSerie,
                                  uint8_t* pucOctetLot, uint8_t* pucDonneesLot) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationCPS >> IN");
  void* sortie = nullptr;
  uint64_t lg = 0;
  uint64_t handle = 0;
  const char* ressource = pcNomRessourcePS != nullptr ? pcNomRessourcePS : "";
  LectureCPSGardee& gardee = lecture_cps_gardee();
  EmpreinteCode code;
  const bool empreinte = empreinte_code(pcCodePorteur, &code);
  uint16_t s = 0;
  const uint8_t* export_cps = nullptr;
  if (gardee.valide && empreinte && gardee.ressource == ressource &&
      CRYPTO_memcmp(gardee.code.octets, code.octets, sizeof code.octets) == 0 &&
      meme_session(ressource, carte::CARTE_CPS, gardee.session)) {
    // The same card in the same session, under the same code: its read stands.
    export_cps = gardee.export_cps.data();
    lg = gardee.export_cps.size();
    tracer(MODULE, NIVEAU_DEBUG, "Lecture CPS de la session de la carte reprise (%lu octets)",
           static_cast<unsigned long>(lg));
  } else {
    gardee = LectureCPSGardee{};
    s = MGC_LireCPS(pcNomRessourcePS, pcCodePorteur, FORMAT_EXPORT, CONTROLE_COUPLES, &sortie, &lg, &handle);
    export_cps = static_cast<const uint8_t*>(sortie);
    tracer(MODULE, NIVEAU_DEBUG, "Appel MGC_LireCPS, retour=0x%04x", s);
    // A read that went through is kept for the card's session, the session taken after it (the
    // read may have powered the card).
    if (s == 0 && empreinte && export_cps != nullptr && lg > 0 &&
        prendre_session(ressource, carte::CARTE_CPS, &gardee.session) &&
        gardee.session.etat == carte::ETAT_SOUS_TENSION) {
      gardee.export_cps.assign(export_cps, export_cps + lg);
      gardee.ressource = ressource;
      gardee.code = code;
      gardee.valide = true;
    }
  }
  if (ucModeAcces == MODE_TERMINAL && s == MGC_TERMINAL_REDEMARRE) {
    if (pcNomRessourceLecteur != nullptr && pcNomRessourceLecteur[0] != 0)
      usSPUpdateEtatConfigLecteur(pcNomRessourceLecteur, "1");
    else
      tracer(MODULE, NIVEAU_ERREUR,
             "Attention : pcNomRessourceLecteur non renseigne => lecteur non enregistre dans le suivi de parc");
    s = 0;
  }
  uint8_t type = 0;
  Statut r = usConverCodeRetourMGC(s, &type);
  if (r == KOB_OK) {
    // The export always carries its 95-byte header; one too short for its first 38 bytes has no
    // situation either.
    if (export_cps == nullptr || lg < 8 + LG_DONNEES_LOT_CPS) {
      r = KOB_ERR_SITUATION_ABSENTE;
    } else if (ucUsage == USAGE_CPS_LOT) {
      if (pucOctetLot != nullptr) *pucOctetLot = export_cps[7];
      if (pucDonneesLot != nullptr) std::memcpy(pucDonneesLot, export_cps + 8, LG_DONNEES_LOT_CPS);
    } else {
      if (pcTypeCarte != nullptr) *pcTypeCarte = static_cast<char>(export_cps[0]);
      if (pucNumSerie != nullptr) std::memcpy(pucNumSerie, export_cps + 1, 4);
    }
    if (r == KOB_OK) r = usControleExportCPS(export_cps, lg, ucNumSituation, pcIdFacturation, ucUsage);
  }
  if (handle != 0) MGC_LibererRessource(handle);
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationCPS << OUT usResultat = 0x%04X", r);
  return r;
}

Statut usControlesSecurisationOrbile(char* pcTravail1, const char* pcNomLecteur, char* pcTravail2,
                                     const char* pcNirAttendu, char* pcTypeFlux,
                                     uint8_t* pucNumSerie) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationOrbile >> IN");
  const char* ressource = pcNomLecteur != nullptr ? pcNomLecteur : "";
  LecturePatientGardee& gardee = lecture_patient_gardee();
  Statut r = KOB_OK;
  const bool differee = differe().tenue > 0;
  // A kept NIR other than the invoice's is never taken on trust: the session is checked first.
  const bool nir_garde = gardee.valide && gardee.nir_lu && pcNirAttendu != nullptr &&
                         std::memcmp(gardee.nir, pcNirAttendu, LG_NIR) == 0;
  if (gardee.valide && gardee.ressource == ressource &&
      ((differee && nir_garde) || meme_session(ressource, carte::CARTE_ORBILE, gardee.session))) {
    // The same card in the same session: what its read gave stands (the session is checked by the
    // holder of a deferred check, in its own connection to the card).
    if (differee && nir_garde) differe().a_confirmer = true;
    tracer(MODULE, NIVEAU_DEBUG, "Lecture de la carte assure de la session de la carte reprise");
    if (pcTypeFlux != nullptr) *pcTypeFlux = gardee.type_flux;
    if (pucNumSerie != nullptr) std::memcpy(pucNumSerie, gardee.num_serie, sizeof gardee.num_serie);
    if (pcNirAttendu != nullptr)
      usCS_traceBin(reinterpret_cast<const uint8_t*>(pcNirAttendu), LG_NIR, "%s", "NIR transmis : ");
    if (!gardee.nir_lu || pcNirAttendu == nullptr || std::memcmp(gardee.nir, pcNirAttendu, LG_NIR) != 0)
      r = KOB_ERR_NIR_CARTE;
    tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationOrbile << OUT usResultat = 0x%04X", r);
    return r;
  }
  gardee = LecturePatientGardee{};
  differe().a_confirmer = false;
  char date[16] = {};
  std::size_t taille = sizeof date;
  donneDateHeure(date, &taille, "%Y%m%d");
  uint8_t* bloc = nullptr;
  uint64_t taille_bloc = 0;
  ZData zone{1, &bloc, &taille_bloc};
  // The read's two outputs, left as the caller gave them where the read does not reach them.
  char type_flux = pcTypeFlux != nullptr ? *pcTypeFlux : 0;
  uint8_t num_serie[4] = {};
  if (pucNumSerie != nullptr) std::memcpy(num_serie, pucNumSerie, sizeof num_serie);
  r = services_signature().lire_dv(pcTravail1, pcNomLecteur, pcTravail2, date, &type_flux, num_serie, &zone, 0, 1);
  if (pcTypeFlux != nullptr) *pcTypeFlux = type_flux;
  if (pucNumSerie != nullptr) std::memcpy(pucNumSerie, num_serie, sizeof num_serie);
  if (r == KOB_OK) {
    if (pcNirAttendu != nullptr)
      usCS_traceBin(reinterpret_cast<const uint8_t*>(pcNirAttendu), LG_NIR, "%s", "NIR transmis : ");
    PositionZData pos{};
    uint64_t lg = 0;
    uint8_t nir[LG_NIR] = {};
    const bool lu = bloc != nullptr &&
                    usMANGetAdresseChamp(GROUPE_CARTE_VITALE, 1, CHAMP_NIR, zone, &pos, &lg) == KOB_OK &&
                    lg >= LG_NIR && usFSEGetValeurChampB2(zone, pos, LG_NIR, nir) == KOB_OK;
    if (!lu || pcNirAttendu == nullptr || std::memcmp(nir, pcNirAttendu, LG_NIR) != 0) r = KOB_ERR_NIR_CARTE;
    // The card's own data are kept for its session, the session taken after the read (which may
    // have powered the card).
    if (lu && prendre_session(ressource, carte::CARTE_ORBILE, &gardee.session) &&
        gardee.session.etat == carte::ETAT_SOUS_TENSION) {
      std::memcpy(gardee.nir, nir, LG_NIR);
      gardee.nir_lu = true;
      gardee.type_flux = type_flux;
      std::memcpy(gardee.num_serie, num_serie, sizeof num_serie);
      gardee.ressource = ressource;
      gardee.valide = true;
    }
  }
  if (bloc != nullptr) KOB_LibererZoneMem(bloc);
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationOrbile << OUT usResultat = 0x%04X", r);
  return r;
}

}  // namespace kob
