// The second-generation patient card's commands, their status-word rule and the level's memory
// of the card (identifiers read, last selection). Every length the card gives back is checked
// against what arrived before a byte of it is copied.
#include "ob2_commandes.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "conversions.h"
#include "etat_carte.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

namespace carte {

namespace {

// Builds the card's commands, exchanges them through the reader level and turns each status word
// into a Statut. The helpers entrant, sortant, deux_temps and lire_identifiant carry the exchanges
// and length checks that the public commands share. Readers are numbered from 1 and have a record
// in tables that live for the whole program: AllouerGlobalesOB2 must size them before OnOB2 marks
// a reader as in use, RazOB2 ends that use and FinOB2 drops the tables. SelectOB2 and the cached
// identifier reads can answer from the record, so the functions that clear it decide when the card
// is asked again.
struct EtatOB2 {
  std::vector<LecteurOB2> lecteurs;
  std::vector<uint16_t> indices;
};
// The tables are built on the first call, so it does not matter in which order the program's other
// static objects are set up.
EtatOB2& etat() {
  static EtatOB2 e;
  return e;
}

LecteurOB2 lecteur_neuf() {
  LecteurOB2 l;
  std::memset(&l, 0, sizeof l);
  // -1 stands for no power-on seen yet: OnOB2 compares it with the reader's counter, and any other
  // counter value counts as a change.
  l.G_sCompteurEtatPrecedentOB2 = -1;
  return l;
}

// Only the flags go down. The old values stay in the record until a new read overwrites them or
// OnOB2 zeroes them.
void oublier_identifiants(LecteurOB2& l) {
  l.flag_num_serie_logique = l.flag_num_serie_physique = l.flag_type_carte = l.flag_num_encarteur = 0;
}

void oublier_selection(LecteurOB2& l) {
  std::memset(l.fichier_selectionne, 0, sizeof l.fichier_selectionne);
  std::memset(l.application_selectionnee, 0, sizeof l.application_selectionnee);
}

std::string hexa(const uint8_t* octets, uint16_t n) {
  std::string t(static_cast<std::size_t>(n) * 2, '0');
  if (n != 0) UC_BufToAscii(octets, n, t.data());
  return t;
}

// A command carrying data: its status word through the rule.
Statut entrant(uint16_t usLecteur, const uint8_t* commande, uint16_t lg, uint8_t* sw) {
  uint16_t lg_sw = 0;
  if (const Statut s = L_Entrant(usLecteur, commande, lg, sw, &lg_sw); s != TOR_OK) return s;
  // MotEtatOB2 reads two bytes of sw, so a shorter answer must be turned away first.
  if (lg_sw < 2) return TOR_ERR_LONGUEUR_REPONSE;
  return MotEtatOB2(usLecteur, sw);
}

// A command bringing data back: data and status word in `reponse` (at least 258 bytes), the
// status word through the rule.
Statut sortant(uint16_t usLecteur, const uint8_t* commande, uint8_t* reponse, uint16_t* lg) {
  *lg = 0;
  if (const Statut s = L_Sortant(usLecteur, commande, reponse, lg); s != TOR_OK) return s;
  // 258 is 256 data bytes plus the two of the status word. The lower bound keeps the index below
  // inside the buffer: with 10 bytes received, the status word sits at offset 8.
  if (*lg < 2 || *lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  return MotEtatOB2(usLecteur, reponse + *lg - 2);
}

// The second step of a two-step answer: 61 xx, then GET RESPONSE of xx bytes. The answer's data
// (without status word) land in `reponse`; their count in *lg_donnees, SW2 of 61 xx in *annonce.
Statut deux_temps(uint16_t usLecteur, const uint8_t* sw, uint8_t* reponse, uint16_t* lg_donnees,
                  uint16_t* annonce = nullptr) {
  *lg_donnees = 0;
  // The status-word rule also lets 90 00, 63 xx and 6C xx through, but none of them announces data
  // to fetch, so they are errors here.
  if (sw[0] != 0x61) return TOR_ERR_CARTE;
  // SW2 becomes the expected length: after 61 1C the card is asked for 28 bytes. 61 00 stands for
  // 256, which is why *annonce turns 0 into 256.
  const uint8_t commande[] = {GET_RESPONSE[0], GET_RESPONSE[1], GET_RESPONSE[2], GET_RESPONSE[3], sw[1]};
  if (annonce != nullptr) *annonce = sw[1] == 0 ? 256 : sw[1];
  uint8_t tampon[300];
  uint16_t lg = 0;
  if (const Statut s = sortant(usLecteur, commande, tampon, &lg); s != TOR_OK) return s;
  *lg_donnees = static_cast<uint16_t>(lg - 2);
  // What arrived is copied, not what was announced, so the caller's buffer needs room for 256
  // bytes in every case.
  std::memcpy(reponse, tampon, *lg_donnees);
  return TOR_OK;
}

// A cached identifier of n bytes read with a GET DATA: the answer must hold them all.
Statut lire_identifiant(uint16_t usLecteur, const uint8_t* commande, uint16_t n, uint8_t* valeur) {
  uint8_t reponse[300];
  uint16_t lg = 0;
  if (const Statut s = sortant(usLecteur, commande, reponse, &lg); s != TOR_OK) return s;
  // For a serial number of 8 bytes at least 10 must arrive. Extra bytes are accepted and dropped,
  // and valeur is written on success only.
  if (lg < n + 2u) return TOR_ERR_LONGUEUR_REPONSE;
  std::memcpy(valeur, reponse, n);
  return TOR_OK;
}

// Two decimal digits a byte: 12 34 (hex) gives 1000 + 200 + 30 + 4 = 1234. Digits above 9 are not
// refused; FF FF gives 16665, which still fits in 16 bits.
uint16_t bcd16(const uint8_t* o) {
  return static_cast<uint16_t>((o[0] >> 4) * 1000 + (o[0] & 0x0F) * 100 + (o[1] >> 4) * 10 + (o[1] & 0x0F));
}
uint16_t be16(const uint8_t* o) { return static_cast<uint16_t>(o[0] << 8 | o[1]); }
uint32_t be32(const uint8_t* o) {
  // Each byte is widened before its shift; as a plain int, a first byte of 80 (hex) or more would
  // be shifted into the sign bit.
  return static_cast<uint32_t>(o[0]) << 24 | static_cast<uint32_t>(o[1]) << 16 | static_cast<uint32_t>(o[2]) << 8 | o[3];
}

}  // namespace

// Reader 1 is element 0; 0 and numbers beyond the table give null. The pointer goes stale once
// AllouerGlobalesOB2 grows the table or FinOB2 empties it, so it must not be kept across those
// calls.
LecteurOB2* lecteur_ob2(uint16_t usLecteur) {
  std::vector<LecteurOB2>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

uint16_t* table_indice_ob2() { return etat().indices.empty() ? nullptr : etat().indices.data(); }

// Forgets what is known of the card but leaves the reader marked as in use, unlike RazOB2.
void EffacerMemoireOB2(uint16_t usLecteur) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr) return;
  oublier_selection(*l);
  oublier_identifiants(*l);
}

Statut MotEtatV2(uint16_t usLecteur, const uint8_t* pucSw) {
  const uint16_t sw = static_cast<uint16_t>(pucSw[0] << 8 | pucSw[1]);
  // The raw status word is kept even when it is an error, so a caller can look up the exact cause
  // behind TOR_ERR_CARTE. The number is checked first because lecteur() is then called with it.
  if (controle_num_lect(usLecteur) == TOR_OK) lecteur(usLecteur).G_sMe1Me2 = sw;
  if (sw != 0x9000) tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "\t\tEtat = %04lXH", static_cast<unsigned long>(sw));
  // 61, 63 and 6C pass whatever their second byte: 63 C2 gives TOR_OK, 6A 82 gives TOR_ERR_CARTE.
  // TOR_OK therefore does not prove that data came; callers that need some check the length as
  // well.
  if (sw == 0x9000 || pucSw[0] == 0x61 || pucSw[0] == 0x63 || pucSw[0] == 0x6C) return TOR_OK;
  return TOR_ERR_CARTE;
}

Statut MotEtatOB2(uint16_t usLecteur, const uint8_t* pucSw) {
  const Statut s = MotEtatV2(usLecteur, pucSw);
  if (pucSw[0] == 0x6A && pucSw[1] == 0x88) return TOR_ERR_CARTE;
  return s;
}

Statut SelectOB2(uint16_t usLecteur, uint8_t ucP1, uint8_t ucP2, uint16_t usLongueur, const uint8_t* pucIdentifiant,
                 uint8_t* pucReponse) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr || pucIdentifiant == nullptr) return TOR_ERR_PARAM;
  // Keeps the copy inside the fixed command buffer, which has room for the five header bytes and
  // SELECT_DONNEES_MAX bytes of data.
  if (usLongueur > SELECT_DONNEES_MAX) return TOR_ERR_PARAM;
  const bool fichier = ucP1 == 2;
  const bool application = ucP1 == 4 || ucP1 == 9;
  // P1 of 2 uses the file memory, 4 or 9 the application memory. Other values have none and are
  // sent to the card each time.
  uint8_t* memoire = fichier ? l->fichier_selectionne : application ? l->application_selectionnee : nullptr;
  if (memoire != nullptr && usLongueur < TAILLE_IDENTIFIANT_MEMORISE &&
      std::memcmp(memoire, pucIdentifiant, usLongueur) == 0) {
    // The literals are cut after \xE9 because a hex escape swallows every hex digit that follows,
    // and the letter e is one.
    tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG,
           fichier ? "INFO SELECT : Fichier %s d\xE9j\xE0 s\xE9lectionn\xE9" "e"
                   : "INFO SELECT : Application %s d\xE9j\xE0 s\xE9lectionn\xE9" "e",
           hexa(pucIdentifiant, usLongueur).c_str());
    // The memory alone is not enough: the card may have been pulled or reset since. State 0
    // (absent) or 1 (selection lost) clears both memories and is reported, so the caller's next
    // selection goes out to the card.
    uint8_t etat_carte = 0;
    if (const Statut s = L_Etat(usLecteur, &etat_carte); s != TOR_OK) return s;
    if (etat_carte == 0 || etat_carte == 1) {
      oublier_selection(*l);
      return etat_carte == 0 ? TOR_CARTE_ABSENTE : TOR_SELECTION_PERDUE;
    }
    return TOR_OK;
  }
  uint8_t commande[5 + SELECT_DONNEES_MAX] = {SELECT[0], SELECT[1], ucP1, ucP2, static_cast<uint8_t>(usLongueur)};
  std::memcpy(commande + 5, pucIdentifiant, usLongueur);
  uint8_t sw[2] = {};
  if (const Statut s = entrant(usLecteur, commande, static_cast<uint16_t>(5 + usLongueur), sw); s != TOR_OK)
    return s;
  // P2 of 04 asks for a description of the selected file, which comes as 61 xx and a GET RESPONSE.
  // It is fetched even when pucReponse is null; otherwise pucReponse needs room for 256 bytes.
  if (ucP2 == 0x04) {
    uint16_t lg = 0;
    uint8_t tampon[TAILLE_REPONSE_OB2];
    if (const Statut s = deux_temps(usLecteur, sw, tampon, &lg); s != TOR_OK) return s;
    if (pucReponse != nullptr) std::memcpy(pucReponse, tampon, lg);
  }
  // After a selection with P1 of 0 neither remembered identifier can be relied on, so both are
  // dropped and the next selection is sent.
  if (ucP1 == 0) {
    oublier_selection(*l);
  } else if (memoire != nullptr) {
    tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG,
           fichier ? "INFO SELECT : M\xE9morisation du fichier %s" : "INFO SELECT : M\xE9morisation de l'application %s",
           hexa(pucIdentifiant, usLongueur).c_str());
    // Cleared in full first, so that a short identifier does not keep the tail of a longer one
    // before it.
    std::memset(memoire, 0, TAILLE_IDENTIFIANT_MEMORISE);
    // An identifier too long to remember is selected all the same; the next selection is sent.
    if (usLongueur < TAILLE_IDENTIFIANT_MEMORISE) std::memcpy(memoire, pucIdentifiant, usLongueur);
  }
  return TOR_OK;
}

Statut ReadBinaryOB2(uint16_t usLecteur, uint16_t usDecalage, uint8_t ucLongueur, uint8_t* pucDestination) {
  // The offset travels high byte first: 0x0102 gives P1 01 and P2 02. It has to stay below 0x8000,
  // since the top bit of P1 makes the card read a short file identifier there.
  const uint8_t commande[] = {READ_BINARY[0], READ_BINARY[1], static_cast<uint8_t>(usDecalage >> 8),
                              static_cast<uint8_t>(usDecalage), ucLongueur};
  uint8_t reponse[300];
  uint16_t lg = 0;
  if (const Statut s = sortant(usLecteur, commande, reponse, &lg); s != TOR_OK) return s;
  // Le 00 asks for 256 bytes.
  const uint16_t attendu = ucLongueur == 0 ? 256 : ucLongueur;
  // The count must match exactly: for 16 bytes asked, 18 must arrive. A short read near the end of
  // a file is thus an error, and pucDestination is left untouched.
  if (lg != attendu + 2u) return TOR_ERR_GESTIONNAIRE;
  std::memcpy(pucDestination, reponse, attendu);
  return TOR_OK;
}

Statut GetDataSDO_OB2(uint16_t usLecteur, const uint8_t* pucSelecteur, uint8_t* pucDestination, uint16_t* pusLongueur) {
  *pusLongueur = 0;
  uint8_t commande[15];
  std::memcpy(commande, GET_DATA_SDO, 5);
  // The selector is read as exactly 10 bytes, which fill the 15-byte command behind its 5-byte
  // header. The answer may take up to 256 bytes at pucDestination.
  std::memcpy(commande + 5, pucSelecteur, 10);
  uint8_t sw[2] = {};
  if (const Statut s = entrant(usLecteur, commande, sizeof commande, sw); s != TOR_OK) return s;
  return deux_temps(usLecteur, sw, pucDestination, pusLongueur);
}

Statut MseRestoreOB2(uint16_t usLecteur, uint8_t ucEnvironnement) {
  // The environment number goes in P2 and the length byte is 0, so no data field follows.
  const uint8_t commande[] = {MSE_RESTORE[0], MSE_RESTORE[1], MSE_RESTORE[2], ucEnvironnement, 0x00};
  uint8_t sw[2] = {};
  return entrant(usLecteur, commande, sizeof commande, sw);
}

Statut MseSetOB2(uint16_t usLecteur, uint8_t ucP1, uint8_t ucP2, const uint8_t* pucModele) {
  uint8_t commande[14] = {MSE_SET[0], MSE_SET[1], ucP1, ucP2, MSE_SET[4]};
  // Nine bytes are read from pucModele whatever the caller holds, and MSE_SET[4], the length byte,
  // has to agree with that count.
  std::memcpy(commande + 5, pucModele, 9);
  uint8_t sw[2] = {};
  return entrant(usLecteur, commande, sizeof commande, sw);
}

Statut InternalAuthentificateOB2(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usLongueur,
                                 const uint8_t* pucSecondeValeur, uint8_t ucAlgorithme, uint8_t* pucDestination,
                                 uint16_t* pusLongueur) {
  *pusLongueur = 0;
  uint8_t commande[5 + 253] = {INTERNAL_AUTHENT[0], INTERNAL_AUTHENT[1], ucAlgorithme, INTERNAL_AUTHENT[3]};
  uint16_t lg = 0;
  // With a second value the data are two blocks of 8 bytes, 16 in all and 21 with the header, and
  // usLongueur is not looked at. Without one, usLongueur bytes of pucDonnees are sent.
  if (pucSecondeValeur != nullptr) {
    commande[4] = 16;
    std::memcpy(commande + 5, pucDonnees, 8);
    std::memcpy(commande + 13, pucSecondeValeur, 8);
    lg = 21;
  } else {
    if (usLongueur > 253) return TOR_ERR_PARAM;
    // A wrong multiple is traced, not refused: 20 bytes with algorithm 0 leave a remainder of 4,
    // yet the command is sent and the card decides.
    if ((ucAlgorithme == 11 && usLongueur % 8 != 0) || (ucAlgorithme == 0 && usLongueur % 16 != 0))
      tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG,
             "La longueur de l'al\xE9" "a doit \xEAtre multiple de 8 pour TDES et de 16 pour AES");
    commande[4] = static_cast<uint8_t>(usLongueur);
    std::memcpy(commande + 5, pucDonnees, usLongueur);
    lg = static_cast<uint16_t>(usLongueur + 5);
  }
  uint8_t sw[2] = {};
  if (const Statut s = entrant(usLecteur, commande, lg, sw); s != TOR_OK) return s;
  uint8_t reponse[TAILLE_REPONSE_OB2];
  uint16_t recus = 0, annonce = 0;
  if (const Statut s = deux_temps(usLecteur, sw, reponse, &recus, &annonce); s != TOR_OK) return s;
  // The count the card announced must have arrived.
  if (recus < annonce) return TOR_ERR_LONGUEUR_REPONSE;
  // Only the announced count is handed over: after 61 10, 16 bytes are copied even if more came.
  std::memcpy(pucDestination, reponse, annonce);
  *pusLongueur = annonce;
  return TOR_OK;
}

Statut PsoComputeCryptographicChecksumOB2(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usLongueur,
                                          uint8_t* pucDestination, uint16_t* pusLongueur) {
  *pusLongueur = 0;
  if (usLongueur > 256) return TOR_ERR_PARAM;
  uint8_t commande[5 + 256] = {PSO_COMPUTE_CRYPTO_CHECKSUM[0], PSO_COMPUTE_CRYPTO_CHECKSUM[1],
                               PSO_COMPUTE_CRYPTO_CHECKSUM[2], PSO_COMPUTE_CRYPTO_CHECKSUM[3],
                               static_cast<uint8_t>(usLongueur)};
  // An empty input may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (usLongueur != 0) std::memcpy(commande + 5, pucDonnees, usLongueur);
  uint8_t sw[2] = {};
  if (const Statut s = entrant(usLecteur, commande, static_cast<uint16_t>(5 + usLongueur), sw); s != TOR_OK) return s;
  return deux_temps(usLecteur, sw, pucDestination, pusLongueur);
}

Statut NumSerieLogiqueOB2(uint16_t usLecteur, uint8_t* pucDestination) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  if (l->flag_num_serie_logique == 0) {
    if (const Statut s = lire_identifiant(usLecteur, GET_DATA_NUM_SERIE_LOGIQUE, 8, l->num_serie_logique); s != TOR_OK)
      return s;
    // Raised only after a complete read, so a failed one is tried again at the next call.
    l->flag_num_serie_logique = 1;
  }
  std::memcpy(pucDestination, l->num_serie_logique, 8);
  return TOR_OK;
}

Statut NumSeriePhysiqueOB2(uint16_t usLecteur, uint8_t* pucDestination) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  // Same scheme as the logical serial number, under a flag of its own, so either can be read
  // without the other.
  if (l->flag_num_serie_physique == 0) {
    if (const Statut s = lire_identifiant(usLecteur, GET_DATA_NUM_SERIE_PHYSIQUE, 8, l->num_serie_physique);
        s != TOR_OK)
      return s;
    l->flag_num_serie_physique = 1;
  }
  std::memcpy(pucDestination, l->num_serie_physique, 8);
  return TOR_OK;
}

Statut NumSerieZTOB2(uint16_t usLecteur, void* pvDestination, uint16_t usForme, uint16_t usForce) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  Statut s = TOR_OK;
  // usForce of 1 reads the card again even when the number is already known, and refreshes the
  // record that NumSerieLogiqueOB2 answers from.
  if (usForce == 1 || l->flag_num_serie_logique == 0) {
    // Straight to the reader's transport: the serial number is read before any card module
    // has the reader.
    uint8_t reponse[300];
    uint16_t lg = 0;
    switch (lecteur(usLecteur).G_sTypeLecteur) {
      case TYPE_LECTEUR_PCSC:
        s = gestion_appels_pcsc(usLecteur);
        if (s == TOR_OK) s = SortantPCSC(usLecteur, GET_DATA_NUM_SERIE_LOGIQUE, reponse, &lg);
        break;
      case TYPE_LECTEUR_TRELM: {
        s = gestion_appel_tortrelm(usLecteur);
        uint8_t compteur = 0;
        if (s == TOR_OK) s = SortantTRELM(usLecteur, GET_DATA_NUM_SERIE_LOGIQUE, reponse, &lg, &compteur);
        break;
      }
      default:
        s = TOR_NON_INIT;
    }
    // This path does not go through sortant, so its checks are repeated here, in this order: the
    // length makes the status word's position valid, the status word is judged, and then 10 bytes
    // are required for the 8 of the number.
    if (s == TOR_OK && (lg < 2 || lg > 258)) s = TOR_ERR_LONGUEUR_REPONSE;
    if (s == TOR_OK) s = MotEtatOB2(usLecteur, reponse + lg - 2);
    if (s == TOR_OK && lg < 10) s = TOR_ERR_LONGUEUR_REPONSE;
    if (s == TOR_OK) {
      std::memcpy(l->num_serie_logique, reponse, 8);
      l->flag_num_serie_logique = 1;
    }
  }
  // Four zeros, 16 hex digits and the final NUL make 21 bytes: the number 00 00 00 00 12 34 56 78
  // becomes 00000000000012345678.
  char texte[21] = {'0', '0', '0', '0'};
  UC_BufToAscii(l->num_serie_logique, 8, texte + 4);
  texte[20] = 0;
  uint8_t nombre[4] = {};
  UC_BufAsciiDeciTo4Hexa(texte, nombre);
  // Form 0 writes 21 bytes and form 1 writes 4, so pvDestination must be sized for the form. It is
  // filled from the record even when the read failed; the status tells whether the number can be
  // used.
  if (usForme == 0) {
    std::memcpy(pvDestination, texte, sizeof texte);
  } else if (usForme == 1) {
    std::memcpy(pvDestination, nombre, sizeof nombre);
  } else {
    return TOR_ERR_PARAM;
  }
  return s;
}

Statut TypeCarteOB2(uint16_t usLecteur, uint8_t* pucType) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  if (l->flag_type_carte == 0) {
    uint8_t reponse[300];
    uint16_t lg = 0;
    // Called directly instead of through sortant, because a failed exchange and a refusal by the
    // card must be told apart: the first leaves the flag down and is retried, the second raises
    // it.
    if (const Statut t = L_Sortant(usLecteur, GET_DATA_TYPE_CARTE, reponse, &lg); t != TOR_OK) return t;
    if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
    // A card that has no type answers an error once; later calls answer type 0.
    l->flag_type_carte = 1;
    if (const Statut s = MotEtatOB2(usLecteur, reponse + lg - 2); s != TOR_OK) return s;
    if (lg < 3) return TOR_ERR_LONGUEUR_REPONSE;
    l->type_carte = reponse[0];
  }
  *pucType = l->type_carte;
  return TOR_OK;
}

Statut NumEncarOB2(uint16_t usLecteur, uint16_t* pusEncarteur) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  if (l->flag_num_encarteur == 0) {
    uint8_t cplc[45];
    if (const Statut s = lire_identifiant(usLecteur, GET_DATA_CPLC, sizeof cplc, cplc); s != TOR_OK) return s;
    // Offset 25 is the 3 leading bytes of the answer plus 22, the place where DecoderCplc reads
    // fabricant_carte.
    l->num_encarteur = bcd16(cplc + 25);
    l->flag_num_encarteur = 1;
  }
  *pusEncarteur = l->num_encarteur;
  return TOR_OK;
}

// Expects the 42 bytes that follow the answer's 3 leading ones; the last field ends at 38 + 4.
// Dates and the chip type are copied as raw bytes, the other fields are turned into numbers.
void DecoderCplc(const uint8_t* d, T_TORVAL_Cplc* c) {
  c->fabricant_ic = bcd16(d);
  std::memcpy(c->type_ic, d + 2, 2);
  c->systeme = be16(d + 4);
  std::memcpy(c->date_systeme, d + 6, 2);
  c->niveau_systeme = be16(d + 8);
  std::memcpy(c->date_fabrication_ic, d + 10, 2);
  c->numero_serie_ic = be32(d + 12);
  c->lot_ic = be16(d + 16);
  c->fabricant_module = bcd16(d + 18);
  std::memcpy(c->date_module, d + 20, 2);
  c->fabricant_carte = bcd16(d + 22);
  std::memcpy(c->date_encartage, d + 24, 2);
  c->prepersonnalisateur = bcd16(d + 26);
  std::memcpy(c->date_prepersonnalisation, d + 28, 2);
  c->equipement_prepersonnalisation = be32(d + 30);
  c->personnalisateur = bcd16(d + 34);
  std::memcpy(c->date_personnalisation, d + 36, 2);
  c->equipement_personnalisation = be32(d + 38);
}

Statut LectCplcOB2(uint16_t usLecteur, T_TORVAL_Cplc* pCplc) {
  uint8_t reponse[45];
  // Nothing is cached here, so each call asks the card.
  if (const Statut s = lire_identifiant(usLecteur, GET_DATA_CPLC, sizeof reponse, reponse); s != TOR_OK) return s;
  DecoderCplc(reponse + 3, pCplc);
  return TOR_OK;
}

// n is a reader number, not a count to add. The tables only grow: with one record present, n = 3
// adds records 2 and 3 and keeps the first, while n = 1 on three records resets the first alone.
Statut AllouerGlobalesOB2(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    EtatOB2& e = etat();
    if (e.lecteurs.size() < n) e.lecteurs.resize(n, lecteur_neuf());
    e.lecteurs[n - 1] = lecteur_neuf();
    if (e.indices.size() < n) e.indices.resize(n, 0);
    e.indices[n - 1] = 0;
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// The tables keep their size. The remembered selections are not touched here; OnOB2 clears them at
// the next power-on.
void InitOB2() {
  for (uint16_t& i : etat().indices) i = 0;
  for (LecteurOB2& l : etat().lecteurs) {
    l.G_sTabNumLectOB2 = 0;
    oublier_identifiants(l);
    l.G_sCompteurEtatPrecedentOB2 = -1;
  }
}

Statut OnOB2(uint16_t usLecteur) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  // Powering on makes the card lose its selection, so the memory must go too, or SelectOB2 could
  // skip a selection the card needs.
  oublier_selection(*l);
  const Statut s = AddCarteTableIndice(table_indice_ob2(), usLecteur, static_cast<uint16_t>(usLecteur - 1));
  l->G_sTabNumLectOB2 = usLecteur;
  // A card that stayed in the reader keeps what was read of it across power cycles.
  const int16_t compteur = lecteur(usLecteur).G_sLastCompteurEtat;
  // With a counter of 4 at the last power-on and 4 now, the identifiers are kept; with 5 now, they
  // are dropped and read again on demand.
  if (compteur != l->G_sCompteurEtatPrecedentOB2) {
    oublier_identifiants(*l);
    l->num_encarteur = 0;
    l->type_carte = 0;
    std::memset(l->num_serie_logique, 0, sizeof l->num_serie_logique);
    std::memset(l->num_serie_physique, 0, sizeof l->num_serie_physique);
  }
  l->G_sCompteurEtatPrecedentOB2 = compteur;
  return s;
}

// The counter of the last power-on is left as it is. The identifiers are still read afresh,
// because their flags are down and OnOB2 does not raise them.
Statut RazOB2(uint16_t usLecteur) {
  LecteurOB2* l = lecteur_ob2(usLecteur);
  if (l == nullptr) return TOR_NON_TROUVE;
  l->G_sTabNumLectOB2 = 0;
  oublier_identifiants(*l);
  oublier_selection(*l);
  return SuppCarteTableIndice(table_indice_ob2(), usLecteur);
}

void FinOB2() {
  etat().lecteurs.clear();
  // clear() alone keeps the memory reserved; this asks for it to be given back. From here
  // lecteur_ob2 answers null for each number until AllouerGlobalesOB2 is called again.
  etat().lecteurs.shrink_to_fit();
  etat().indices.clear();
  etat().indices.shrink_to_fit();
}

Statut controle_appel_OB2(uint16_t usLecteur) {
  const LecteurOB2* l = lecteur_ob2(usLecteur);
  return l != nullptr && l->G_sTabNumLectOB2 != 0 ? TOR_OK : TOR_NON_INIT;
}

// The reader's number is checked first and its error passed on unchanged; TOR_NON_INIT from the
// second check means that OnOB2 has not put the reader in use.
Statut gestion_appel_OB2(uint16_t usLecteur) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  return controle_appel_OB2(usLecteur);
}

}  // namespace carte
