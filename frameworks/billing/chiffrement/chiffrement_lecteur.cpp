// The cipher of an invoice part for the reader terminal's load (chiffrement.h): the same
// selection as the local cipher, then either the local cipher or the terminal's, which receives
// the zone key by key in chunks of at most 1000 bytes (message type 52) and answers each with the
// ciphered bytes:
//
//   request   header of type 52 | chunk flag (2: last chunk of the last key with bytes, else 1)
//             | key number | the chunk
//   answer    byte 0: 0 success, 1 error (byte 1 the terminal's code), other: error;
//             on success the chunk's ciphered bytes from byte 1, or, for the chunk flagged 2,
//             a 4-byte value at bytes 1-4 and the ciphered bytes from byte 6
//
// An answer is used only as far as it really reaches: one shorter than its chunk needs is refused
// (0xF0FF). The requests carry clear invoice fields and the answers their cipher: only their
// lengths and digests are traced.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api_lecteurs.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "reponse_terminal.h"
#include "services_attendus.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr int NIVEAU_AVERTISSEMENT = 3;
constexpr uint16_t ATTENTE = 0xFFFF;
constexpr uint8_t MODE_EXCLUSIVITE = 2;
constexpr uint16_t CONTEXTE_ERREUR = 2;  // the context after an error answer
// On this translated status the resource is marked through etat_config_lecteur and the same
// request goes out once more; a second 0x40 in a row is returned as the chunk's failure.
constexpr Statut RENOUVELER = 0x40;
constexpr uint8_t DRAPEAU_SUIVANT = 1;
constexpr uint8_t DRAPEAU_DERNIER = 2;
// Lower bound for the header's room: if the reader layer announces fewer bytes than this, the
// request buffer and the position check still count with 5.
constexpr uint16_t LG_ENTETE_MAX = 5;

uint16_t echange_gest(uint16_t l, uint16_t s, uint16_t d, const uint8_t* m, uint16_t lg, uint8_t* r,
                      uint16_t* lr) {
  return GEST_Echange(l, s, d, m, lg, r, lr);
}
uint16_t ouvrir_gest(uint16_t l, const char* a, uint16_t* s, uint8_t* c) { return GEST_OuvrirSession(l, a, s, c); }

// The members are filled by position, so an entry added to or moved in ServicesTerminal has to be
// added or moved here and in the test's table at the same place.
constexpr ServicesTerminal SERVICES_REELS{&GEST_GestionExterne,
                                          &ouvrir_gest,
                                          &usLECPoseExclusivite,
                                          &echange_gest,
                                          &GEST_FinExclu,
                                          &GEST_FermerSession,
                                          &usLECCalculerTailleMsgIn,
                                          &usLECEnteteMsgIn,
                                          &usGTGetTailleMsg,
                                          &usLECVerifLongueurMessageLecteur,
                                          &usLECEcritContexte,
                                          &usConverCodeRetourTorval,
                                          &usSPUpdateEtatConfigLecteur};
// Never null: it starts on the real table, and remplacer_services_terminal turns a null argument
// back into that table.
const ServicesTerminal* services_en_place = &SERVICES_REELS;

// Prints the length and the first 8 of the digest's 32 bytes, which is enough to match two traces
// of one message without showing its content.
void tracer_octets(const char* libelle, const uint8_t* octets, std::size_t n) {
  uint8_t c[32] = {};
  SHA256_Condensat(octets, n, c);
  tracer(MODULE, NIVEAU_DEBUG, "%s = %zu octets, SHA-256 %02X%02X%02X%02X%02X%02X%02X%02X", libelle, n, c[0], c[1],
         c[2], c[3], c[4], c[5], c[6], c[7]);
}

// One chunk sent and its answer checked; the ciphered bytes appended to `reponses`.
Statut echanger_morceau(const ServicesTerminal& t, const char* ressource, uint16_t lecteur, uint16_t session,
                        std::vector<uint8_t>& requete, uint16_t lg_requete, uint8_t drapeau, uint16_t n,
                        std::vector<uint8_t>& reponses, uint8_t* valeur, std::vector<uint8_t>& derniere) {
  tracer(MODULE, NIVEAU_DEBUG, "TailleMsgIn = %u", lg_requete);
  tracer_octets("pcMsgIn", requete.data(), lg_requete);
  uint16_t taille_type = 0;
  // The flag decides which answer type is expected, and that type's size is the fixed part in
  // front of the ciphered bytes.
  Statut s = t.taille_msg(drapeau == DRAPEAU_DERNIER ? MSG_REPONSE_DERNIER : MSG_REPONSE_SUIVANT, &taille_type);
  if (s != KOB_OK) return s;
  // Added in 32 bits so that the sum cannot wrap before the check against 16 bits. With a fixed
  // part of 1 byte and a chunk of 1000 the room is 1001 bytes.
  const uint32_t capacite = uint32_t{taille_type} + n;
  if (capacite > 0xFFFF) return KOB_ERR_REPONSE_LECTEUR;
  // At least one byte is allocated, so reponse.data() can be passed and reponse[0] exists even for
  // a capacity of 0.
  std::vector<uint8_t> reponse(std::max<uint32_t>(capacite, 1));
  uint16_t lg = static_cast<uint16_t>(capacite);
  // lg goes in as the room available and comes back as the length received.
  s = t.conver_torval(t.echange(lecteur, session, ATTENTE, requete.data(), lg_requete, reponse.data(), &lg),
                      lecteur);
  if (s == RENOUVELER) {
    t.etat_config_lecteur(ressource, "1");
    // The first exchange may have overwritten lg with its own length, so the full room has to be
    // given again.
    lg = static_cast<uint16_t>(capacite);
    s = t.conver_torval(t.echange(lecteur, session, ATTENTE, requete.data(), lg_requete, reponse.data(), &lg),
                        lecteur);
  }
  if (s == KOB_OK && lg == 0) return KOB_ERR_REPONSE_LECTEUR;
  if (s != KOB_OK) return s;
  // A length beyond the buffer would make the digest and the parsing below read past its end.
  if (lg > capacite) return KOB_ERR_REPONSE_LECTEUR;
  tracer(MODULE, NIVEAU_DEBUG, "TailleMsgOut = %u", lg);
  tracer_octets("pcMsgOut", reponse.data(), lg);
  const ReponseTerminal r = lire_reponse_terminal({reponse.data(), lg}, drapeau == DRAPEAU_DERNIER, n);
  // Tested on the raw byte and not on the parsed kind: an error answer without its code byte is
  // also length-checked and written to the context, then refused further down as invalid.
  if (reponse[0] == 1) {
    // A refused length replaces the terminal's own error as the result, and the context is then
    // left unwritten.
    if ((s = t.verif_longueur(MSG_CHIFFREMENT, lg)) != KOB_OK) return s;
    t.ecrit_contexte(session, reponse.data(), lg, CONTEXTE_ERREUR, lecteur);
  }
  if (r.sorte == SorteReponse::erreur_terminal) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : le lecteur signale l'erreur 0x%02X", r.code);
    // The terminal's code is added to the base of the reader errors, so code 0x12 is returned as
    // 0xF012.
    return static_cast<Statut>(KOB_ERR_LECTEUR + r.code);
  }
  if (r.sorte != SorteReponse::chiffres) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : reponse du lecteur invalide (%u octets pour %u a chiffrer)", lg, n);
    return KOB_ERR_REPONSE_LECTEUR;
  }
  if (drapeau == DRAPEAU_DERNIER) {
    // The whole answer is kept, status byte and value included, because usCHIFMajCertifFact
    // receives it as it came.
    derniere.assign(reponse.begin(), reponse.begin() + lg);
    std::memcpy(valeur, r.valeur.data(), r.valeur.size());
  }
  // Appended in sending order, so the n-th byte of reponses is the cipher of the n-th byte of the
  // zone.
  reponses.insert(reponses.end(), r.chiffres.begin(), r.chiffres.end());
  return KOB_OK;
}

}  // namespace

const ServicesTerminal& services_terminal() { return *services_en_place; }

namespace essai {
// The table is not copied: the caller's object has to outlive its use. Null puts the real services
// back.
void remplacer_services_terminal(const ServicesTerminal* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

// Runs the whole dialogue in one session: open, take exclusivity, send the chunks, then release in
// reverse order. pucValeurTerminal needs room for 4 bytes. After a failure reponses may still hold
// the chunks ciphered before it, so it is usable only with KOB_OK.
Statut usCHIFDialLecteur(const char* pcNomRessource, const ContexteChiffrement& contexte,
                         std::vector<uint8_t>& reponses, uint8_t* pucValeurTerminal,
                         std::vector<uint8_t>& derniere, uint16_t usNumLecteur, uint8_t ucExclusivite) {
  KOB_GARDE();
  reponses.clear();
  derniere.clear();
  // Leaves before a session is opened, so an empty selection causes no traffic with the reader.
  if (contexte.zone.empty()) return KOB_RIEN_A_CHIFFRER;
  if (pucValeurTerminal == nullptr) return KOB_ERR_ARGUMENT;
  const ServicesTerminal& t = services_terminal();
  uint16_t taille_entete = 0;
  Statut s = t.taille_msg_in(MSG_CHIFFREMENT, &taille_entete);
  if (s != KOB_OK) return s;
  tracer(MODULE, NIVEAU_DEBUG, "usTailleMsgIn = %u", taille_entete);
  // Room for the header as the reader layer writes it, the flag, the key and a whole chunk.
  std::vector<uint8_t> requete(std::max(taille_entete, LG_ENTETE_MAX) + 2u + LG_MORCEAU_TERMINAL);

  // The last key that has bytes carries the last chunk.
  int derniere_cle = -1;
  // Keys without bytes are passed over, otherwise an empty last key would leave no chunk flagged
  // 2. Lengths of 2500, 0 and 10 give index 2; without the third key the result is index 0.
  for (uint16_t k = 0; k < contexte.usNbCles; ++k)
    if (contexte.tCles[k].usLgZone > 0) derniere_cle = k;

  t.gestion_externe();
  uint16_t session = 0;
  uint8_t octet = 0;
  s = t.conver_torval(t.ouvrir_session(usNumLecteur, APPLICATION_TERMINAL, &session, &octet), usNumLecteur);
  // Remembered apart from s, which later steps overwrite, so that the release below knows what was
  // really obtained.
  const bool session_ouverte = s == KOB_OK;
  bool exclusivite = false;
  if (s == KOB_OK) {
    s = t.poser_exclusivite(session, MODE_EXCLUSIVITE, usNumLecteur, ucExclusivite);
    exclusivite = s == KOB_OK;
  }
  std::size_t debut = 0;
  // The zone holds the keys' bytes back to back in the order of tCles, so debut runs on from key
  // to key; the key lengths have to add up to the zone's size.
  for (uint16_t k = 0; s == KOB_OK && k < contexte.usNbCles && debut < contexte.zone.size(); ++k) {
    const CleChiffrement& cle = contexte.tCles[k];
    uint16_t reste = cle.usLgZone;
    while (s == KOB_OK && reste > 0) {
      const uint16_t n = std::min(reste, LG_MORCEAU_TERMINAL);
      reste = static_cast<uint16_t>(reste - n);
      // Decided after reste was reduced: 2500 bytes go out as 1000, 1000 and 500, and only the 500
      // can carry flag 2.
      const uint8_t drapeau = (k == derniere_cle && reste == 0) ? DRAPEAU_DERNIER : DRAPEAU_SUIVANT;
      // Wipes the previous chunk's clear bytes, which a shorter chunk would otherwise leave behind
      // its end.
      std::fill(requete.begin(), requete.end(), 0);
      uint16_t position = 0;
      if ((s = t.entete_msg_in(MSG_CHIFFREMENT, requete.data(), &position)) != KOB_OK) break;
      // The buffer was sized for this bound plus 2 + LG_MORCEAU_TERMINAL, so a longer header would
      // push the chunk past its end.
      if (position > std::max(taille_entete, LG_ENTETE_MAX)) {
        s = KOB_ERR_ZONE;
        break;
      }
      requete[position++] = drapeau;
      requete[position++] = cle.ucNumCle;
      std::memcpy(requete.data() + position, contexte.zone.data() + debut, n);
      position = static_cast<uint16_t>(position + n);
      debut += n;
      s = echanger_morceau(t, pcNomRessource, usNumLecteur, session, requete, position, drapeau, n, reponses,
                           pucValeurTerminal, derniere);
    }
  }
  // The request held clear fields.
  std::fill(requete.begin(), requete.end(), 0);
  if (exclusivite) {
    const Statut f = t.conver_torval(t.fin_exclu(usNumLecteur), usNumLecteur);
    // The first failure is the one reported; a failed release counts only when everything before
    // it succeeded, and it then turns the call into a failure.
    if (s == KOB_OK) s = f;
  }
  if (session_ouverte) {
    const Statut f = t.conver_torval(t.fermer_session(usNumLecteur, session), usNumLecteur);
    if (s == KOB_OK) s = f;
  }
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = %u", s);
  return s;
}

// Selects the zone, has it ciphered locally or by the terminal, writes the result into a copy of
// the part and updates the certification records. The copy comes from malloc and belongs to the
// caller, who releases it with free; on an error both outputs stay null and 0.
Statut usCHIFFacture(const char* pcNomRessource, uint8_t ucSelecteur, const uint8_t* pucFacture,
                     uint64_t ulLg, uint8_t** ppucChiffree, uint64_t* pulLgChiffree,
                     uint8_t ucTypePartie, uint8_t ucConditionnel, uint8_t* pucValeurTerminal,
                     uint8_t ucChiffrementLocal, char cTypeFlux, uint16_t usNumLecteur,
                     uint8_t ucExclusivite) {
  KOB_GARDE();
  if (pucFacture == nullptr || ulLg == 0 || ppucChiffree == nullptr || pulLgChiffree == nullptr)
    return KOB_ERR_ARGUMENT;
  *ppucChiffree = nullptr;
  *pulLgChiffree = 0;
  ContexteChiffrement contexte;
  Statut s = usCHIFMEFZoneAChif(pucFacture, ulLg, ucTypePartie, ucConditionnel, contexte);
  uint8_t* chiffree = nullptr;
  uint64_t lg_chiffree = 0;
  Statut avertissement = KOB_OK;
  std::vector<uint8_t> derniere;
  const bool local = ucChiffrementLocal != 0;
  if (s == KOB_OK && local) {
    s = usCHIFLecteurPoste(pucFacture, ulLg, &chiffree, &lg_chiffree, contexte, cTypeFlux);
    // A warning from the local cipher does not stop the work: it is set aside and returned at the
    // end together with a valid buffer.
    if (est_avertissement(s)) {
      avertissement = s;
      s = KOB_OK;
    }
    // The length given is the part's own, although the local cipher's buffer may be longer because
    // of the runs it appends.
    if (s == KOB_OK) s = usCHIFMajFact(chiffree, ulLg, contexte, contexte.zone, MAJ_BLANCS);
  } else if (s == KOB_OK) {
    std::vector<uint8_t> reponses;
    uint8_t valeur[4] = {};
    // The value lands in a local buffer first, so the caller's pointer may be null and is not
    // touched when the dialogue fails.
    s = usCHIFDialLecteur(pcNomRessource, contexte, reponses, valeur, derniere, usNumLecteur, ucExclusivite);
    if (s == KOB_OK) {
      chiffree = static_cast<uint8_t*>(std::malloc(ulLg));
      if (chiffree == nullptr) {
        tracer(MODULE, NIVEAU_ERREUR, "*ppucFactureChiffree NULL");
        s = KOB_ERR_MEMOIRE;
      } else {
        std::memcpy(chiffree, pucFacture, ulLg);
        lg_chiffree = ulLg;
        s = usCHIFMajFact(chiffree, ulLg, contexte, reponses, MAJ_REMISE_ZONE);
        if (pucValeurTerminal != nullptr) std::memcpy(pucValeurTerminal, valeur, sizeof valeur);
      }
    }
  }
  if (s == KOB_OK)
    s = usCHIFMajCertifFact(derniere.empty() ? nullptr : derniere.data(), derniere.size(), chiffree, ucSelecteur,
                            ulLg, ucTypePartie, ucConditionnel, contexte, local);
  // Nothing selected is not an error here: the caller gets an unchanged copy, and any buffer
  // already allocated is dropped first.
  if (s == KOB_RIEN_A_CHIFFRER) {
    tracer(MODULE, NIVEAU_AVERTISSEMENT, "%s", "usCHIFFacture: pas de zones à chiffrer !!!"_w1252.c_str());
    std::free(chiffree);
    chiffree = static_cast<uint8_t*>(std::malloc(ulLg));
    if (chiffree == nullptr) return KOB_ERR_MEMOIRE;
    std::memcpy(chiffree, pucFacture, ulLg);
    lg_chiffree = ulLg;
    s = KOB_OK;
  }
  if (s != KOB_OK) {
    std::free(chiffree);
    return s;
  }
  *ppucChiffree = chiffree;
  *pulLgChiffree = lg_chiffree;
  // KOB_OK or the local cipher's warning; the outputs are set in both cases, so the caller has a
  // buffer to free even with a non-zero status.
  return avertissement;
}

}  // namespace kob
