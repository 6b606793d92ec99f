// The securing of an invoice part by the portable reader terminal (securisation_facture.h).
//
// What comes from outside is checked before it is used: the control script's location of the
// invoice (part kind, records within their field, a tail that leaves room for the certification
// zone after the header record), the terminal's answer (its length against every offset that the
// certification tables copy from), and the output the CRL script announces (its size is the
// zone's). The securing message holds the CPS code: only its size is traced, and it is wiped
// before it is freed.
#include "securisation_facture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "api_mgc.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "formatage_factures.h"
#include "gestion_cartes.h"
#include "hote_script.h"
#include "initialisation_kob.h"
#include "jsapi.h"
#include "lecteur_parc.h"
#include "lecteurs_mgc.h"
#include "masquage_factures.h"
#include "message_lecteur.h"
#include "pont_script.h"
#include "portabilite.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "zone_memoire.h"

namespace kob {

namespace {

using namespace thelvane::cp1252;

// Secures one invoice part: KOB_SecuriserFacture hands its arguments to securiser, which checks
// them and has the control script locate the part in the caller's zone. usLECSecuriserFact then
// checks the reader and the code, copies the part, has the terminal certify the copy, and lets the
// scripts build the output from it. Securisation carries the arguments and Travail what the steps
// produce for one another. A status runs through the steps: the first failure skips the work that
// follows, while the releases still run.
constexpr int MODULE = MODULE_SECURISATION;
constexpr const char* NOM = "KOB_SecuriserFacture";

constexpr uint8_t MODE_PCSC = 1, MODE_PCSC_TRELM = 2, MODE_TRELM = 3;
constexpr uint16_t CARTE_ORBILE = 1, CARTE_CPS = 2;
constexpr std::size_t TAILLE_NOM = 256;
constexpr std::size_t TAILLE_IDENTITE = 1536;
constexpr std::size_t TAILLE_TEXTE_IDENT = 256;
constexpr uint64_t LG_ENREGISTREMENT = 128;
constexpr uint16_t GROUPE_FSE = 150, GROUPE_DRE = 160;
constexpr uint8_t CHAMP_ENREGISTREMENTS = 2;
constexpr uint8_t MODE_EXCLUSIVITE = 2;
constexpr uint16_t ATTENTE_ECHANGE = 0xFFFF;
// presenter_code turns this status into a success; it does not reach the caller of the securing.
constexpr Statut TERMINAL_REDEMARRE = 0xF032;
// The one exchange status that leads echanger to send the message a second time.
constexpr Statut A_REESSAYER = 0x40;
constexpr char MASQUAGE = '4';
constexpr uint8_t SIGNATURE_MASQUAGE = 1;
constexpr uint16_t MASQUER = 1, DEMASQUER = 2, VARIANTE_MASQUAGE = 2;
constexpr char SECURISATION_REMPLACANT = '3';
constexpr int32_t APPELANT_SECURISATION = 3;
constexpr char SECURISATION_CERTIF = '0';
constexpr int32_t APPELANT_CERTIF = 1;
constexpr uint16_t VALEUR_CERTIF = 1;
constexpr std::size_t LG_TEXTE_CERTIF = 9;
constexpr uint8_t OPTION_COMPTEUR = 1;

const ServicesSecurisation SERVICES_REELS{&MGC_InfosLecteur, &MGC_PresenterCodeCPS};
// Read through services_securisation() at each use, so a replacement takes effect at the next
// call.
const ServicesSecurisation* services_en_place = &SERVICES_REELS;

// A buffer of the system allocator that may hold a code: wiped before it goes.
class TamponSecret {
 public:
  // The size is fixed here and the vector never grows, so no reallocation can leave an unwiped
  // block behind.
  explicit TamponSecret(std::size_t taille) : octets_(taille, 0) {}
  ~TamponSecret() { effacer(); }
  // Not copyable: a copy would be a second place holding the code.
  TamponSecret(const TamponSecret&) = delete;
  TamponSecret& operator=(const TamponSecret&) = delete;
  uint8_t* data() { return octets_.data(); }
  std::size_t size() const { return octets_.size(); }
  void effacer() {
    // explicit_bzero and not memset: the compiler may drop a memset on memory about to be freed.
    // The size is kept, so wiping twice does no harm.
    if (!octets_.empty()) explicit_bzero(octets_.data(), octets_.size());
  }

 private:
  std::vector<uint8_t> octets_;
};

// The arguments of a securing as the entry gives them.
struct Securisation {
  // Starts as the caller's name; verifier_ressource replaces it with the one the reader layer
  // gives back, which the later steps use.
  char nom_ps[TAILLE_NOM + 1] = {};
  char nom_lecteur[TAILLE_NOM + 1] = {};
  // Borrowed from the caller and not copied, so this structure holds nothing to wipe.
  const char* code = nullptr;
  uint8_t situation = 0;
  LocalisationFacture facture;
  // Describes the caller's zone through two local variables of securiser, and is valid only while
  // that call runs.
  ZData entree{};
  uint8_t** sortie = nullptr;
  uint64_t* taille_sortie = nullptr;
};

// What the securing holds between its steps, released on every path.
struct Travail {
  uint8_t mode_acces = 0;
  uint8_t tl_pcsc = 0;
  InfoLecteurPCSC info_pcsc{};
  uint8_t* article = nullptr;
  uint64_t lg_article = 0;
  uint8_t* enregistrements = nullptr;
  uint32_t lg_enregistrements = 0;
  // Masking and certification change this copy; the caller's input stays as it was.
  std::vector<uint8_t> copie;
  // True from the masking until the output is unmasked, so that the destructor gives up the
  // masking state when a step fails in between.
  bool masque = false;
  // Filled during the exchange with the terminal and read again by sortie_scripts, which passes on
  // its first nine characters.
  std::string texte_remplacant;
  uint8_t nombre_remplacant = 0;
  ~Travail() {
    if (masque) usLiberationMasquageFactures();
    liberer(article);
    liberer(enregistrements);
  }
};

// lire_localisation admits types 0 and 1 only, so here "not 1" means 0, which is part '2'.
char caractere_partie(uint8_t type_facture) { return type_facture == 1 ? '1' : '2'; }
uint8_t numero_partie(uint8_t type_facture) { return type_facture == 1 ? 1 : 2; }
bool est_fse(const Securisation& s) { return s.facture.ucTypeFacture == 1; }

void copier_nom(const char* source, char* cible) {
  // strncpy writes no terminator for a name of 256 characters or more; the last byte is set below
  // for that case. A null name leaves the zeroed array, hence an empty name.
  if (source != nullptr) std::strncpy(cible, source, TAILLE_NOM);
  cible[TAILLE_NOM] = '\0';
}

// The subtraction is unsigned; lire_localisation has refused any part whose tail leaves no room
// for the zone.
uint64_t debut_zone_certif(uint64_t lg, uint64_t fin) { return lg - fin - TAILLE_ZONE_CERTIF; }

// ---- The exchange with the terminal ------------------------------------------------------------

// The reader's session of one exchange, closed and its exclusivity released on every path.
struct SessionTerminal {
  uint16_t lecteur = 0;
  uint16_t numero = 0;
  bool ouverte = false;
  bool exclusive = false;

  // The release's statuses count only when nothing failed before.
  Statut fermer(Statut r) {
    // Undone in the reverse order of the opening. The flags are cleared, so a second call does
    // nothing.
    if (exclusive) {
      const Statut s = usConverCodeRetourTorval(GEST_FinExclu(lecteur), lecteur);
      if (r == KOB_OK) r = s;
      exclusive = false;
    }
    if (ouverte) {
      const Statut s = usConverCodeRetourTorval(GEST_FermerSession(lecteur, numero), lecteur);
      if (r == KOB_OK) r = s;
      ouverte = false;
    }
    return r;
  }
};

// Does not clean up on failure: the flags in the session record how far the opening went, and the
// caller must call fermer whatever the status.
Statut ouvrir_session(const Securisation& s, const Travail& t, SessionTerminal* session) {
  const carte::EtatMGC& mgc = carte::etat_mgc();
  // The reader number is an output of this very call, so 0 is passed for the conversion of its
  // status.
  Statut r = usConverCodeRetourTorval(
      L_Init(s.nom_ps, 1, mgc.tempoExcluOT, mgc.repetitionExcluOT, &session->lecteur), 0);
  if (r != KOB_OK) return r;
  GEST_GestionExterne();
  uint8_t octet = 0;
  r = usConverCodeRetourTorval(
      GEST_OuvrirSession(session->lecteur, SESSION_SECURISATION, &session->numero, &octet),
      session->lecteur);
  if (r != KOB_OK) return r;
  session->ouverte = true;
  r = usLECPoseExclusivite(session->numero, MODE_EXCLUSIVITE, session->lecteur, t.tl_pcsc);
  if (r == KOB_OK) session->exclusive = true;
  return r;
}

Statut echanger(const Securisation& s, const SessionTerminal& session, TamponSecret& message,
                uint16_t taille_message, std::vector<uint8_t>* reponse) {
  uint16_t capacite = 0;
  // The capacity comes from the message table, and the answer buffer is sized from it before
  // anything is sent.
  if (const Statut r = usGTGetTailleMsg(FONCTION_REPONSE_SECURISATION, &capacite); r != KOB_OK)
    return r;
  tracer(MODULE, NIVEAU_DEBUG, "uiTailleMsgOut = %u", capacite);
  reponse->assign(capacite, 0);
  tracer(MODULE, NIVEAU_DEBUG, "TailleMsgIn = %u", taille_message);
  // The message carries the CPS code: its bytes are never traced.
  tracer(MODULE, NIVEAU_DEBUG, "pcMsgIn : message de %u octets (code porteur, non trace)",
         taille_message);
  Statut r = KOB_OK;
  uint16_t lg = 0;
  // Two attempts at most. A retry status on the second one is kept and returned as the result.
  for (int essai = 0; essai < 2; ++essai) {
    // `lg` is both the room offered and the length received, so it must be set again before a
    // second attempt.
    lg = capacite;
    r = usConverCodeRetourTorval(GEST_Echange(session.lecteur, session.numero, ATTENTE_ECHANGE,
                                              message.data(), taille_message, reponse->data(), &lg),
                                 session.lecteur);
    if (r != A_REESSAYER || essai == 1) break;
    usSPUpdateEtatConfigLecteur(s.nom_lecteur, "1");
  }
  // Only after the loop, since a second attempt sends the same bytes.
  message.effacer();
  // The card layer never hands on more than the room it was given; what it says it received is
  // all that is read of the answer from here on.
  reponse->resize(r == KOB_OK ? std::min<uint16_t>(lg, capacite) : 0);
  return r;
}

// After the session is opened there is no early return: each step is guarded by `r`, so control
// reaches the closing at the end with the first failure in hand.
Statut usLECSecuriserFactTL(const Securisation& s, Travail& t) {
  tracer(MODULE, NIVEAU_INFO, "usLECSecuriserFactAvecTL >> IN");
  const uint64_t lg = s.facture.ulLgFacture;
  const uint64_t fin = s.facture.ulLgFin;
  SessionTerminal session;
  Statut r = ouvrir_session(s, t, &session);

  uint16_t taille_message = 0;
  if (r == KOB_OK) r = usLECCalculerTailleMsgIn(FONCTION_SECURISATION, &taille_message);
  if (r == KOB_OK) {
    ZoneScript remplacant;
    // Comes before the masking below, so the script is given the records in clear.
    r = remplacant.enregistrer(t.copie.data(), lg, 0, NOM_FACTURE_REMPLACANT);
    std::string texte1;
    const uint8_t partie = numero_partie(s.facture.ucTypeFacture);
    if (r == KOB_OK)
      r = usSCRIPT_FACTRemplacant(SECURISATION_REMPLACANT, partie, static_cast<char>('0' + partie),
                                  APPELANT_SECURISATION, &t.texte_remplacant, &texte1,
                                  &t.nombre_remplacant);
    remplacant.liberer();
  }
  if (r == KOB_OK && est_fse(s)) {
    uint8_t masque = 0;
    r = usMasquageFactures(MASQUAGE, SIGNATURE_MASQUAGE, t.copie.data(), lg, MASQUER,
                           VARIANTE_MASQUAGE, &masque);
    // Recorded at once, so that a failure in any later step still releases the masking state.
    t.masque = r == KOB_OK;
  }

  uint8_t condensat[TAILLE_SHA1] = {};
  uint8_t alea[TAILLE_ALEA] = {};
  if (r == KOB_OK) {
    bool calcule = false;
    // Taken after the masking: the digest covers the same bytes as the message built below. The
    // return value can be ignored because lire_localisation has checked the lengths. For a part of
    // exactly 160 bytes nothing is computed and the digest stays at zero.
    condensat_securisation(t.copie.data(), lg, fin, condensat, &calcule);
    std::memcpy(alea, t.copie.data() + debut_zone_certif(lg, fin), TAILLE_ALEA);
    if (est_fse(s))
      tracer(MODULE, NIVEAU_DEBUG, "pucAleaSecurFact = %02X%02X%02X%02X", alea[0], alea[1],
             alea[2], alea[3]);
  }

  TamponSecret message(r == KOB_OK ? taille_message : 0);
  uint8_t variante = 0;
  if (r == KOB_OK) {
    uint8_t* bloc = t.copie.data();
    uint64_t taille = lg;
    // One segment that points into the copy and owns nothing; `bloc` and `taille` must outlive the
    // call that builds the message.
    const ZData facture{1, &bloc, &taille};
    char champ4[TAILLE_ALEA];
    std::memcpy(champ4, alea, TAILLE_ALEA);
    // Also gives `variante`, with which usSECURMajCertif later selects the certification rows that
    // match this message.
    r = usLECMEFMsgFSE(s.nom_ps, s.code, session.numero, s.situation,
                       static_cast<char>(FONCTION_SECURISATION), lg, facture, PositionZData{},
                       message.data(), taille_message, caractere_partie(s.facture.ucTypeFacture),
                       champ4, condensat, TAILLE_SHA1, &variante, session.lecteur, t.tl_pcsc,
                       OPTION_COMPTEUR);
    if (r == KOB_ERR_MEMOIRE) tracer(MODULE, NIVEAU_ERREUR, "pcMsgIn NULL");
  }

  std::vector<uint8_t> reponse;
  if (r == KOB_OK) r = echanger(s, session, message, taille_message, &reponse);
  // Covers the paths on which echanger was not called or returned before its own wipe.
  message.effacer();
  // An empty answer is turned into an error here because the tests below read its first byte.
  if (r == KOB_OK && reponse.empty()) r = KOB_ERR_REPONSE_LECTEUR;
  if (r == KOB_OK) {
    tracer(MODULE, NIVEAU_DEBUG, "TailleMsgOut = %u", static_cast<unsigned>(reponse.size()));
    // The test spares the loop over the whole answer when no trace is being written.
    if (trace_active())
      for (std::size_t i = 0; i < reponse.size(); ++i)
        tracer(MODULE, NIVEAU_DEBUG, "pcMsgOut [%u] = 0x%02x", static_cast<unsigned>(i),
               reponse[i]);
    if (reponse[0] == REPONSE_ACCEPTEE) {
      // The context is written before the certification, and a failure here leaves the copy
      // uncertified.
      r = usLECEcritContexte(session.numero, reponse.data(), reponse.size(), 1, session.lecteur);
      if (r == KOB_OK)
        r = usSECURMajCertif(FONCTION_SECURISATION,
                             static_cast<uint8_t>(caractere_partie(s.facture.ucTypeFacture)),
                             variante, lg, fin, t.copie.data(), reponse.data(), reponse.size());
    } else if (reponse[0] == REPONSE_REFUSEE && reponse.size() >= 2) {
      // The second byte is the terminal's error number, hence the two bytes required above. A
      // wrong message length takes precedence over it.
      r = usLECVerifLongueurMessageLecteur(FONCTION_REPONSE_SECURISATION, reponse.size());
      // The status is not kept: the refusal is what the caller must learn.
      usLECEcritContexte(session.numero, reponse.data(), reponse.size(), 2, session.lecteur);
      // Byte 5, for example, gives KOB_ERR_LECTEUR + 5.
      if (r == KOB_OK) r = static_cast<Statut>(KOB_ERR_LECTEUR + reponse[1]);
    } else {
      r = KOB_ERR_REPONSE_LECTEUR;
    }
  }
  // Reached on success and on failure; a release that fails replaces the status only if it was
  // KOB_OK.
  r = session.fermer(r);
  tracer(MODULE, NIVEAU_INFO, "usLECSecuriserFactAvecTL << OUT");
  return r;
}

// ---- The securing ------------------------------------------------------------------------------

Statut verifier_ressource(Securisation& s, Travail& t) {
  const ServicesSecurisation& mgc = services_securisation();
  carte::InfosLecteur infos{};
  std::vector<uint8_t> identite(TAILLE_IDENTITE, 0);
  uint16_t lg_identite = static_cast<uint16_t>(identite.size());
  uint16_t code = mgc.infos_lecteur(s.nom_ps, CARTE_CPS, &infos, identite.data(), &lg_identite);
  if (code != 0) {
    // The reader is asked a second time without its identity. The buffer is cleared first so that
    // nothing from the failed attempt is taken for an identity further down.
    std::fill(identite.begin(), identite.end(), 0);
    code = mgc.infos_lecteur(s.nom_ps, CARTE_CPS, &infos, nullptr, nullptr);
    if (code != 0) tracer(MODULE, NIVEAU_ERREUR, "ERREUR 0x%04X retournée par MGC_InfosLecteur"_w1252.c_str(), code);
  }
  uint8_t type = 0;
  if (const Statut r = usConverCodeRetourMGC(code, &type); r != KOB_OK) return r;
  // From here on the name is the one the reader layer returned, and no longer the caller's; the "
  // TL " test below applies to it.
  std::memcpy(s.nom_ps, infos.nom_ressource, TAILLE_NOM);
  s.nom_ps[TAILLE_NOM] = '\0';
  t.mode_acces = infos.mode_acces;

  switch (t.mode_acces) {
    case MODE_TRELM: {
      carte::InfosLecteur vitale{};
      const uint16_t c = mgc.infos_lecteur(s.nom_lecteur, CARTE_ORBILE, &vitale, nullptr, nullptr);
      // Only a missing reader stops the securing here; any other status of this second query is
      // let through.
      if (usConverCodeRetourMGC(c, &type) == KOB_ERR_RESSOURCE_LECTEUR)
        return KOB_ERR_RESSOURCE_LECTEUR;
      if (const Statut r = usLECControleTrelmEtParametres(s.nom_ps, s.nom_lecteur,
                                                          SESSION_SECURISATION);
          r != KOB_OK)
        return r;
      t.tl_pcsc = 0;
      break;
    }
    case MODE_PCSC: {
      const auto* texte = reinterpret_cast<const char*>(identite.data());
      // The identity is read as two texts in slots of 256 bytes, the second at offset 256; 255
      // bytes of each are copied.
      std::memcpy(t.info_pcsc.szIdent1, texte, TAILLE_TEXTE_IDENT - 1);
      std::memcpy(t.info_pcsc.szIdent2, texte + TAILLE_TEXTE_IDENT, TAILLE_TEXTE_IDENT - 1);
      usCalculNumSerFictifPCSC(s.nom_ps, &t.info_pcsc, identite.data());
      if (std::strstr(s.nom_ps, " TL ") == nullptr) return KOB_ERR_PAS_TERMINAL;
      // Later steps use this flag to choose the PS resource name for the fleet article, and pass
      // it on to the exclusivity and message calls.
      t.tl_pcsc = 1;
      break;
    }
    case MODE_PCSC_TRELM:
      tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : accès à un lecteur PC/SC via le TRELM interdit"_w1252.c_str());
      return KOB_ERR_RESSOURCE_LECTEUR;
    default:
      tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : mode accès lecteur inconnu"_w1252.c_str());
      return KOB_ERR_GENERALE;
  }
  tracer(MODULE, NIVEAU_DEBUG, "SecuriserFacture, cas TL on verifie le code via MGC presenter code ps");
  return KOB_OK;
}

Statut presenter_code(const Securisation& s) {
  uint8_t type = 0;
  const Statut r =
      usConverCodeRetourMGC(services_securisation().presenter_code(s.nom_ps, s.code), &type);
  // Every status but the restart is returned as it stands, success included.
  if (r != TERMINAL_REDEMARRE) return r;
  // The terminal restarted: the code was taken, and fleet tracking reads the reader again.
  if (s.nom_lecteur[0] != '\0')
    usSPUpdateEtatConfigLecteur(s.nom_lecteur, "1");
  else
    tracer(MODULE, NIVEAU_DEBUG,
           "Attention : pcNomRessourceLecteur non renseigne => lecteur non enregistre dans le "
           "suivi de parc");
  return KOB_OK;
}

Statut article_suivi_parc(const Securisation& s, Travail& t, ZoneScript* zone_article) {
  // With a PC/SC terminal the article is looked up under the PS resource name, otherwise under the
  // reader's own.
  const char* nom = t.tl_pcsc != 0 ? s.nom_ps : s.nom_lecteur;
  // A missing article does not stop the securing: the records stay empty, and sortie_scripts gives
  // the script a length of 0.
  if (usSPDonneArticleConfiguration(nom, 1, 0, &t.article, &t.lg_article, t.info_pcsc) != KOB_OK)
    return KOB_OK;
  usSSP_DonneArticleConfiguration(t.article, t.lg_article, &t.enregistrements,
                                  &t.lg_enregistrements);
  if (t.lg_enregistrements == 0 || t.enregistrements == nullptr) return KOB_OK;
  // The records belong to Travail, so this zone has to be released before Travail goes.
  return zone_article->enregistrer(t.enregistrements, t.lg_enregistrements, 0, NOM_ZONE_ARTICLE);
}

Statut copier_facture(const Securisation& s, Travail& t) {
  PositionZData p{};
  uint64_t lg_champ = 0;
  // Finds where the field lies in the caller's zone and how long it is; the length the script
  // announced is then held against that.
  if (usMANGetAdresseChamp(s.facture.usGroupe, 1, s.facture.ucChamp, s.entree, &p, &lg_champ) !=
      KOB_OK)
    return KOB_ERR_FACTURE_ABSENTE;
  // The length the script gives is read from the field only: never past it.
  if (s.facture.ulLgFacture > lg_champ) {
    tracer(MODULE, NIVEAU_ERREUR, "Longueur de la facture (%lu) au-dela de son champ (%lu)",
           static_cast<unsigned long>(s.facture.ulLgFacture), static_cast<unsigned long>(lg_champ));
    return KOB_ERR_GENERALE;
  }
  try {
    // The size comes from a script's answer, so a failed allocation is turned into a status and
    // does not leave as an exception.
    t.copie.assign(s.facture.ulLgFacture, 0);
  } catch (const std::bad_alloc&) {
    return KOB_ERR_GENERALE;
  }
  if (usMANExtraitDonneesZDataDansSegment(s.entree, p, s.facture.ulLgFacture, t.copie.data()) !=
      KOB_OK)
    return KOB_ERR_FACTURE_ABSENTE;
  return KOB_OK;
}

// The output group built by the scripts: its buffer handed to the caller, the records unmasked
// and the group stamped.
Statut sortie_scripts(const Securisation& s, Travail& t) {
  const EnvironnementScripts& env = environnement_scripts();
  const uint64_t lg = s.facture.ulLgFacture;
  ZoneScript facture;
  // The copy now carries the certification data; for an FSE its records are still masked.
  Statut r = facture.enregistrer(t.copie.data(), lg, 0, NOM_ZONE_FACTURE);
  AppelScript appel;
  if (r == KOB_OK) r = appel.statut_creation();
  JSObject* objet = nullptr;
  // Stays at this value when no zone was created; the reading and the release below test it.
  uint16_t numero = ZoneScript::AUCUNE;
  if (r == KOB_OK)
    r = KOB_LIE(MS_usCreerZoneMemoire)(env.contextJS, env.globalJS, NOM_ZONE_SORTIE, 1, &objet);
  if (r == KOB_OK) r = KOB_LIE(MS_usLireNumeroZoneMemoire)(env.contextJS, objet, &numero);
  if (r == KOB_OK)
    r = appel.appeler(FONCTION_CREER_CRL,
                      {INT_TO_JSVAL(static_cast<int32_t>(lg)),
                       INT_TO_JSVAL(static_cast<int32_t>(t.lg_enregistrements))},
                      "usFSECreationSqueletteFacture", false);
  // The script's first result is the size it says the output has. It is only compared with the
  // zone's real size, never used as a length.
  int64_t annonce = 0;
  if (r == KOB_OK) r = appel.lire_entier(0, &annonce);
  if (r == KOB_OK) {
    const uint8_t partie = numero_partie(s.facture.ucTypeFacture);
    r = usSCRIPT_FACTCertifAMaj(SECURISATION_CERTIF, partie, static_cast<char>('0' + partie),
                                APPELANT_CERTIF, ' ',
                                t.texte_remplacant.substr(0, LG_TEXTE_CERTIF), t.nombre_remplacant,
                                VALEUR_CERTIF);
  }
  facture.liberer();

  std::size_t taille = 0;
  uint8_t* buffer = nullptr;
  // Done even after a failure, because a buffer that exists must then be freed below.
  if (numero != ZoneScript::AUCUNE) KOB_LIE(MC_pucLireBuffer)(numero, &taille, &buffer);
  // The output is the zone's bytes with the length the zone holds: an announced size that
  // differs would hand the caller bytes never written, or hide some that were.
  if (r == KOB_OK && (buffer == nullptr || taille == 0 || static_cast<uint64_t>(annonce) != taille)) {
    tracer(MODULE, NIVEAU_ERREUR,
           "Taille annoncee de la zone de sortie (%ld) differente de sa taille (%lu)",
           static_cast<long>(annonce), static_cast<unsigned long>(taille));
    r = KOB_ERR_GENERALE;
  }
  const uint16_t groupe = est_fse(s) ? GROUPE_FSE : GROUPE_DRE;
  if (r == KOB_OK && est_fse(s)) {
    uint8_t* valeur = nullptr;
    std::size_t lg_valeur = 0;
    // Unmasking works on the records inside the output, in place, and needs a field at least as
    // long as the invoice.
    r = KOB_LIE(MC_usRechercherChamp)(numero, GROUPE_FSE, 1, CHAMP_ENREGISTREMENTS, 0, &valeur,
                                      &lg_valeur);
    if (r == KOB_OK && (valeur == nullptr || lg_valeur < lg)) r = KOB_ERR_GENERALE;
    uint8_t masque = 0;
    if (r == KOB_OK)
      r = usMasquageFactures(MASQUAGE, SIGNATURE_MASQUAGE, valeur, lg, DEMASQUER,
                             VARIANTE_MASQUAGE, &masque);
    // Cleared only after a successful unmasking; otherwise the destructor of Travail releases the
    // masking state.
    if (r == KOB_OK) t.masque = false;
  }
  if (r == KOB_OK) {
    *s.sortie = buffer;
    *s.taille_sortie = taille;
    // The buffer now belongs to the caller; null keeps this function from treating it as its own.
    buffer = nullptr;
    uint64_t taille_zone = taille;
    uint8_t* bloc = *s.sortie;
    ZData zone{1, &bloc, &taille_zone};
    PositionZData p{};
    uint64_t lg_champ = 0;
    r = usMANGetAdresseChamp(groupe, 1, CHAMP_ENREGISTREMENTS, zone, &p, &lg_champ);
    std::vector<uint8_t> enregistrements;
    if (r == KOB_OK) {
      // A copy of the records, and not a pointer into the zone, because the stamp may move the
      // buffer they lie in.
      enregistrements.assign(bloc + p.szPosDansMatrice, bloc + p.szPosDansMatrice + lg_champ);
      r = usAjoutHMacHash(enregistrements.data(), enregistrements.size(), groupe, &zone, numero);
    }
    // The stamp may have moved the zone's buffer: the caller's output follows it.
    *s.sortie = zone.TZData[0];
    *s.taille_sortie = zone.TTailleZone[0];
  } else if (buffer != nullptr) {
    // Nothing was handed to the caller on this path, so the buffer is freed here.
    liberer(buffer);
  }
  // Released only now because the stamp above still works with the zone number.
  if (numero != ZoneScript::AUCUNE) KOB_LIE(MC_usLibererZoneMemoire)(numero);
  // JS_RemoveRoot finds a root by the address of the variable, so `objet` must remain the same
  // variable that the creation was given.
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet);
  return r;
}

Statut usLECSecuriserFact(Securisation& s) {
  tracer(MODULE, NIVEAU_INFO, "usLECSecuriserFact >> IN");
  tracer(MODULE, NIVEAU_DEBUG, "cNologSituation = %u", s.situation);
  Travail t;
  ZoneScript zone_article;
  // The order matters: the resource check sets the names and the access mode that the later steps
  // use, and the state of the part is checked before the terminal is involved.
  Statut r = verifier_ressource(s, t);
  if (r == KOB_OK) r = presenter_code(s);
  if (r == KOB_OK && est_fse(s)) r = article_suivi_parc(s, t, &zone_article);
  if (r == KOB_OK) r = copier_facture(s, t);
  if (r == KOB_OK)
    r = usControleAlgoSecurisation(t.copie.data(), s.facture.ulLgFacture, t.mode_acces);
  if (r == KOB_OK) r = usLECSecuriserFactTL(s, t);
  if (r == KOB_OK) r = sortie_scripts(s, t);
  // Before the return, and so before Travail frees the records this zone was registered with.
  zone_article.liberer();
  // Comes last so that the fleet article is reinitialised only once the output exists; a failed
  // securing leaves that call out.
  if (r == KOB_OK && est_fse(s)) r = usSSP_ReinitArticleConfiguration(t.article, t.lg_article);
  tracer(MODULE, NIVEAU_INFO, "usLECSecuriserFact << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// The control script's answer, checked before anything is done with it.
Statut lire_localisation(const AppelScript& appel, LocalisationFacture* f) {
  int64_t v[8] = {};
  // All eight results must be readable as integers, although only those at 0, 2, 3, 6 and 7 are
  // used.
  for (uint8_t i = 0; i < 8; ++i)
    if (const Statut r = appel.lire_entier(i, &v[i]); r != KOB_OK) return r;
  // The narrowed values count only if the test below passes. That test works on the 64-bit
  // originals: a type of 257 would narrow to 1, yet it is refused. Negative lengths are caught
  // before their conversion to unsigned.
  f->ucTypeFacture = static_cast<uint8_t>(v[0]);
  f->usGroupe = static_cast<uint16_t>(v[2]);
  f->ucChamp = static_cast<uint8_t>(v[3]);
  f->ulLgFacture = static_cast<uint64_t>(v[6]);
  f->ulLgFin = static_cast<uint64_t>(v[7]);
  // Only an FSE or a DRE has a securing message; the certification zone must lie after the
  // header record and before the tail.
  if ((v[0] != 0 && v[0] != 1) || v[6] < 0 || v[7] < 0 ||
      static_cast<uint64_t>(v[6]) < LG_ENREGISTREMENT + TAILLE_ZONE_CERTIF ||
      static_cast<uint64_t>(v[7]) > static_cast<uint64_t>(v[6]) - LG_ENREGISTREMENT - TAILLE_ZONE_CERTIF) {
    tracer(MODULE, NIVEAU_ERREUR,
           "Facture a securiser incoherente (type %ld, longueur %ld, fin %ld)",
           static_cast<long>(v[0]), static_cast<long>(v[6]), static_cast<long>(v[7]));
    return KOB_ERR_GENERALE;
  }
  return KOB_OK;
}

Statut securiser(const char* ps, const char* lecteur, const char* code, uint8_t situation,
                 const char* num_facture, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                 uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  // The output parameters are checked before the input.
  if (const Statut r = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut); r != KOB_OK)
    return r;
  if (const Statut r = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn); r != KOB_OK)
    return r;
  // The bound of one character more than the expected length detects a number that is too long
  // without reading further.
  if (num_facture == nullptr || strnlen(num_facture, TAILLE_NUM_FACTURE + 1) != TAILLE_NUM_FACTURE)
    return KOB_ERR_ARGUMENT;

  Securisation s;
  copier_nom(ps, s.nom_ps);
  copier_nom(lecteur, s.nom_lecteur);
  s.code = code;
  s.situation = situation;
  s.sortie = pZDataOut;
  s.taille_sortie = pszTailleDataOut;
  // The scripts only read the caller's zone.
  auto* entree = const_cast<uint8_t*>(pZDataIn);
  uint64_t taille_entree = szTailleDataIn;
  // One segment over the caller's zone; the two locals it points to live until the securing is
  // over.
  s.entree = ZData{1, &entree, &taille_entree};

  ZoneScript desynchro;
  Statut r = desynchro.enregistrer(entree, szTailleDataIn, 1, NOM_FACTURE_DESYNCHRO);
  AppelScript appel;
  if (r == KOB_OK) r = appel.statut_creation();
  if (r == KOB_OK) {
    // A terminated copy of the number, as the script argument is made from a C string.
    char numero[TAILLE_NUM_FACTURE + 1] = {};
    std::memcpy(numero, num_facture, TAILLE_NUM_FACTURE);
    r = appel.appeler(FONCTION_CONTROLE_SECURISATION, {AppelScript::texte(numero)}, nullptr, true);
  }
  if (r == KOB_OK) r = lire_localisation(appel, &s.facture);
  if (r == KOB_OK) r = usLECSecuriserFact(s);
  // Held until the securing is finished, so the zone registered over the caller's input outlives
  // the script calls made in between.
  desynchro.liberer();
  return r;
}

}  // namespace

const ServicesSecurisation& services_securisation() { return *services_en_place; }

namespace essai {
// Keeps the pointer only, so the replacement must outlive its use; null puts the real services
// back.
void remplacer_services_securisation(const ServicesSecurisation* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

}  // namespace kob

uint16_t KOB_SecuriserFacture(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                              const char* pcCodePorteur, uint8_t ucNumeroSituation,
                              const char* pcNumFacture, const uint8_t* pZDataIn,
                              uint64_t szTailleDataIn, uint8_t** pZDataOut,
                              uint64_t* pszTailleDataOut) {
  // Two steps are handed over: one that resets the outputs and one that does the securing. Both
  // capture the arguments by reference, so they are valid only during this call.
  return kob::operation(
      kob::NOM, [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] {
        return kob::securiser(pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur,
                              ucNumeroSituation, pcNumFacture, pZDataIn, szTailleDataIn,
                              pZDataOut, pszTailleDataOut);
      });
}
