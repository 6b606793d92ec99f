// The reader message of an invoice (message_lecteur.h). Every write goes through one writer that
// knows the capacity, so no table, carrier code or context can make the builder write past the
// caller's buffer.
#include "message_lecteur.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <vector>

#include "api_lecteurs.h"
#include "cadre_kob.h"
#include "contexte_cps.h"
#include "codec_zone.h"
#include "masquage_factures.h"
#include "portabilite.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"

namespace kob {
namespace {

constexpr int MODULE = MODULE_SECURISATION;
// Zone kinds are compared as characters, so a row must carry '0' to '3' and not the numbers 0 to
// 3. From the second zone on, a row of another kind is accepted and adds nothing to the message.
constexpr uint8_t ZONE_CONSTANTE = '0';
constexpr uint8_t ZONE_CHAMP_4 = '1';
constexpr uint8_t ZONE_FACTURE = '2';
constexpr uint8_t ZONE_CONDENSAT = '3';
constexpr uint16_t VALEUR_PARTIE = 0x31;   // the constant that becomes 5 or 6 after the part
constexpr uint16_t VALEUR_MONTANT = 0x33;  // the invoice value that is an amount
constexpr uint8_t PAD_TL_PCSC = 2;
constexpr uint8_t LAD_TL_PCSC = 1;
constexpr std::size_t TAILLE_ENTETE_MAX = 8;

// The message being written: a running position inside a buffer of fixed capacity.
class Message {
 public:
  // The buffer is borrowed, not owned, and must already be filled with zeros: zones are often
  // passed over by moving the position, and the bytes passed over are sent as they stand.
  Message(uint8_t* octets, uint16_t capacite) : octets_(octets), capacite_(capacite) {}
  uint16_t position() const { return position_; }
  // The sum is made in 64 bits, so a position near the 16-bit limit does not wrap: at 65530 with n
  // = 10 it gives 65540, which is above any 16-bit capacity and is refused.
  bool place(uint64_t n) const { return position_ + n <= capacite_; }
  uint8_t* ici() { return octets_ + position_; }
  // Moves without checking, so `place` must have answered true for at least `n` bytes beforehand.
  void avancer(uint64_t n) { position_ = static_cast<uint16_t>(position_ + n); }
  // Writes one byte at the position and moves by `pas` (a zone whose other bytes stay 0).
  bool octet_puis(uint8_t o, uint64_t pas) {
    // A step of 0 still writes one byte, so room for that byte is required even though the
    // position stays put; the next write then lands on the same byte.
    if (!place(std::max<uint64_t>(pas, 1))) return false;
    octets_[position_] = o;
    avancer(pas);
    return true;
  }
  bool copier(const void* source, uint64_t n) {
    if (!place(n)) return false;
    // The test on `n` matters because memcpy with a null pointer is undefined even for zero bytes.
    if (n != 0) std::memcpy(ici(), source, n);
    avancer(n);
    return true;
  }

 private:
  uint8_t* octets_;
  uint16_t capacite_;
  uint16_t position_ = 0;
};

// Gives every refused write the same status. The position traced is where the refused write would
// have begun; what was written before it stays in the buffer.
Statut deborde(const Message& m) {
  tracer(MODULE, NIVEAU_ERREUR, "Message lecteur trop long pour son tampon (position %u)",
         m.position());
  return KOB_ERR_MEMOIRE;
}

// One row of the message description, refilled for each rank. The meaning of `valeur` depends on
// the kind: for a constant it is the byte to write, or the marker 0x31 replaced according to the
// part; for an invoice value, 0x33 marks an amount. `type_b2` holds two characters with no
// terminating zero, hence the comparison byte by byte.
struct Zone {
  uint8_t type = 0;
  char type_b2[2] = {};
  uint16_t position = 0;
  uint16_t longueur = 0;
  uint16_t valeur = 0;
  uint16_t info = 0;
};

// Filled by position in usLECMEFMsgFSE, so a field added or moved here must be added or moved
// there too. The pointers are borrowed for the duration of the call. `champ4` is not const because
// a field of spaces is rewritten in the caller's memory.
struct Arguments {
  const char* ressource;
  const char* code_porteur;
  uint16_t session;
  uint8_t situation;
  char operation;
  uint64_t taille_partie;
  ZData facture;
  PositionZData debut_partie;
  char partie;
  char* champ4;
  const uint8_t* condensat;
  uint16_t lg_condensat;
  uint16_t lecteur;
  uint8_t tl_pcsc;
  uint8_t option_contexte;
};

// The first zone's addressing: PAD, LAD, the session's context, the carrier code and the
// situation number.
Statut adressage(const Arguments& a, Message& m) {
  // The two fixed values serve when `tl_pcsc` is set, and the resource name may then be null.
  // Otherwise both values are looked up from the resource, and a null name is refused before the
  // lookups.
  uint8_t pad = PAD_TL_PCSC, lad = LAD_TL_PCSC;
  if (a.tl_pcsc != 0) {
    tracer(MODULE, NIVEAU_DEBUG, "TL PCSC pas de recherche de PAD");
    tracer(MODULE, NIVEAU_DEBUG, "TL PCSC pas de recherche de LAD");
  } else {
    if (a.ressource == nullptr) return KOB_ERR_ARGUMENT;
    if (const Statut r = usGTGetPAD(a.ressource, &pad); r != KOB_OK) return r;
    if (const Statut r = usGTGetLAD(a.ressource, &lad); r != KOB_OK) return r;
  }
  tracer(MODULE, NIVEAU_DEBUG, "Ajoute le PAD");
  if (!m.octet_puis(pad, 1)) return deborde(m);
  tracer(MODULE, NIVEAU_DEBUG, "Ajoute le LAD");
  if (!m.octet_puis(lad, 1)) return deborde(m);

  // The context goes first into a buffer of its known size, then into the message if it fits.
  uint8_t contexte[2 * TAILLE_CONTEXTE_LECTEUR] = {};
  uint16_t fin = 0;
  // The inserting service receives no capacity, so it writes into a local buffer starting at
  // offset 0 and `fin` comes back as the number of bytes to copy. Writing straight into the
  // message would bypass the check made by `copier`.
  if (const Statut r = services_facture().insere_ctx_msg_in(a.session, contexte, &fin, a.lecteur,
                                                            a.option_contexte);
      r != KOB_OK)
    return r;
  // An end position beyond the local buffer is refused here, because `copier` checks the room in
  // the message and not the size of its source.
  if (fin > sizeof contexte) return KOB_ERR_ZONE;
  if (!m.copier(contexte, fin)) return deborde(m);

  char code[TAILLE_CODE_PORTEUR];
  // The carrier code has a fixed width: a short code is completed with spaces, a null one gives
  // spaces alone, and a longer one is cut at TAILLE_CODE_PORTEUR. The bounded length search also
  // lets a code of full width come without a terminating zero.
  std::memset(code, ' ', sizeof code);
  if (a.code_porteur != nullptr)
    std::memcpy(code, a.code_porteur, strnlen(a.code_porteur, TAILLE_CODE_PORTEUR));
  tracer(MODULE, NIVEAU_DEBUG, "Ajoute le code porteur");
  if (!m.copier(code, sizeof code)) return deborde(m);
  tracer(MODULE, NIVEAU_DEBUG, "Ajoute le numero logique de situation");
  if (!m.octet_puis(a.situation, 1)) return deborde(m);
  tracer(MODULE, NIVEAU_DEBUG, "usTailleMsgLocal = %u", m.position());
  return KOB_OK;
}

// A value of the invoice: the first record of the part with the zone's type, at most
// size / 128 records from the part's start. *trouve false when none has it.
Statut valeur_facture(const Arguments& a, const Zone& z, Message& m) {
  // The division drops an incomplete last record: a part of 300 bytes gives 2 records, and its
  // last 44 bytes are not searched.
  const uint64_t n = a.taille_partie / TAILLE_ENREGISTREMENT_B2;
  PositionZData p = a.debut_partie;
  for (uint64_t i = 0; i < n; ++i) {
    // Moving at the start of each later turn, and not at the end, keeps the position from going
    // past the last record to be read: for 2 records there is a single move.
    if (i != 0) usMANAvanceDansZone(a.facture, &p, TAILLE_ENREGISTREMENT_B2);
    char type[2] = {};
    if (const Statut r =
            services_facture().type_b2(p.szPosDansMatrice, p.usIndiceMatrice, type, a.facture);
        r != KOB_OK)
      return r;
    if (type[0] != z.type_b2[0] || type[1] != z.type_b2[1]) continue;
    PositionZData q = p;
    const bool montant = z.valeur == VALEUR_MONTANT;
    // An amount needs one byte more than the zone's length, because usMANMontantLec reworks it in
    // place inside the message and may change its length. A zone of 9 bytes thus requires 10 free
    // bytes.
    if (!m.place(z.longueur + (montant ? 1u : 0u))) return deborde(m);
    // The value is extracted directly at the message's current position, which has not moved yet.
    // If the invoice ends before the value does, KOB_FIN_ZONE is returned and the position still
    // marks the end of the previous zone.
    if (usMANAvanceDansZone(a.facture, &q, z.position) != KOB_OK ||
        usMANExtraitDonneesZDataDansSegment(a.facture, q, z.longueur, m.ici()) != KOB_OK)
      return KOB_FIN_ZONE;
    uint16_t longueur = z.longueur;
    if (montant) {
      const Statut r = usMANMontantLec(reinterpret_cast<char*>(m.ici()), &longueur);
      if (r != KOB_OK) return r;
    }
    // The move uses the length given back by the amount conversion, not the zone's own length, so
    // the next zone follows the converted value directly.
    m.avancer(longueur);
    return KOB_OK;
  }
  // When no record has the wanted type the status is still KOB_OK, with nothing written and no gap
  // left: the next zone starts where this value would have been.
  return KOB_OK;
}

// Writes a zone of rank 2 or above; construire handles the first one itself. Each kind checks here
// the caller's data it needs, so a null field or digest is an error only when the tables ask for
// it.
Statut zone_suivante(const Arguments& a, const Zone& z, Message& m, unsigned* espaces) {
  switch (z.type) {
    case ZONE_CONSTANTE: {
      // The constant occupies the first byte of its zone and the others stay zero: value 0x05 over
      // a length of 3 gives 05 00 00.
      if (z.valeur != VALEUR_PARTIE) {
        if (!m.octet_puis(static_cast<uint8_t>(z.valeur), z.longueur)) return deborde(m);
      } else if (a.partie == '1' || a.partie == '2') {
        // Part '1' sends 5 and part '2' sends 6.
        if (!m.octet_puis(a.partie == '1' ? 5 : 6, z.longueur)) return deborde(m);
      } else {
        // For any other part the zone keeps its place but is left at zero. Room is still checked,
        // since `avancer` does not do so.
        if (!m.place(z.longueur)) return deborde(m);
        m.avancer(z.longueur);
      }
      return KOB_OK;
    }
    case ZONE_CHAMP_4: {
      // The copy below reads `longueur` bytes from the field, so a zone longer than the field is
      // refused rather than read past its end.
      if (a.champ4 == nullptr || z.longueur > TAILLE_CHAMP_4) return KOB_ERR_ARGUMENT;
      *espaces += static_cast<unsigned>(std::count(a.champ4, a.champ4 + TAILLE_CHAMP_4, ' '));
      // A field of spaces alone is sent, and left to the caller, as four 0xFF bytes.
      if (*espaces == TAILLE_CHAMP_4) std::memset(a.champ4, 0xFF, TAILLE_CHAMP_4);
      return m.copier(a.champ4, z.longueur) ? KOB_OK : deborde(m);
    }
    case ZONE_FACTURE:
      return valeur_facture(a, z, m);
    case ZONE_CONDENSAT:
      // A zone shorter than the digest sends its first bytes; a longer one is refused because the
      // copy would read beyond the digest.
      if (a.condensat == nullptr || z.longueur > a.lg_condensat) return KOB_ERR_ARGUMENT;
      return m.copier(a.condensat, z.longueur) ? KOB_OK : deborde(m);
    default:
      return KOB_OK;
  }
}

// Puts the message together in order: header, constant of the first zone, addressing (except for
// operation '4'), then the zones of rank 2 and above. The first failure ends the work and its
// status goes back to the caller, with the buffer partly filled.
Statut construire(const Arguments& a, Message& m, uint8_t* type_certif) {
  uint8_t fonction = FONCTION_LECTEUR_CERTIFICATION, genre = 0x20;
  // The operation chooses the genre used to look up the rows, and '/' also changes the function of
  // that lookup. An operation without a case keeps genre 0x20 and leaves `*type_certif` as the
  // caller had it.
  switch (a.operation) {
    case '4': genre = 1; *type_certif = genre; break;
    case '/': fonction = FONCTION_LECTEUR_SECURISATION; genre = 3; *type_certif = genre; break;
    case '3': genre = 2; *type_certif = genre; break;
    case '1':
    case '5': genre = 0; *type_certif = 0; break;
    default: break;
  }

  uint8_t entete[TAILLE_ENTETE_MAX] = {};
  uint16_t fin_entete = 0;
  // Whatever goes wrong with the header, including a status left in the external library, comes
  // out as KOB_ERR_ZONE. The size is tested before `copier` so that no byte is read beyond the
  // local header.
  if (services_facture().entete_msg_in(FONCTION_LECTEUR_CERTIFICATION, entete, &fin_entete) !=
          KOB_OK ||
      KOB_getStatuslibrairieExtern() != KOB_OK || fin_entete > sizeof entete)
    return KOB_ERR_ZONE;
  if (!m.copier(entete, fin_entete)) return deborde(m);

  uint16_t nb_zones = 0, premiere = 0;
  // This call selects the message description and must precede the loop: the zones are then asked
  // for by rank alone.
  if (const Statut r = usGTGETCERTIFInMsg(1, static_cast<uint8_t>(a.partie), fonction, genre,
                                          &nb_zones, &premiere);
      r != KOB_OK)
    return r;

  unsigned espaces = 0;
  for (uint16_t rang = 1; rang <= nb_zones; ++rang) {
    Zone z;
    if (const Statut r = usGTGETCERTIFInMsgZones(rang, &z.type, z.type_b2, &z.position,
                                                 &z.longueur, &z.valeur, &z.info);
        r != KOB_OK)
      return r;
    if (rang != 1) {
      if (const Statut r = zone_suivante(a, z, m, &espaces); r != KOB_OK) return r;
      continue;
    }
    // In the first zone a constant alone is written; another kind adds nothing, but the addressing
    // still follows it.
    if (z.type == ZONE_CONSTANTE && !m.octet_puis(static_cast<uint8_t>(z.valeur), z.longueur))
      return deborde(m);
    // Operation '4' goes without addressing, so its zones of rank 2 and above follow the first
    // constant directly and the resource name, carrier code and context are not used.
    if (a.operation == '4') continue;
    if (const Statut r = adressage(a, m); r != KOB_OK) return r;
  }
  tracer(MODULE, NIVEAU_DEBUG,
         "tpPositionFSE.szPosDansMatrice = %u, tpPositionFSE.usIndiceMatrice = %u",
         static_cast<unsigned>(a.debut_partie.szPosDansMatrice), a.debut_partie.usIndiceMatrice);
  // The first elements are read for the trace alone, so an empty or null zone table skips these
  // lines without being an error.
  if (a.facture.sNbZData > 0 && a.facture.TZData != nullptr && a.facture.TTailleZone != nullptr) {
    tracer(MODULE, NIVEAU_DEBUG, "t_ZDataOut.TZData = %p, t_ZDataOut.TZData[0] = %p",
           static_cast<void*>(a.facture.TZData), static_cast<void*>(a.facture.TZData[0]));
    tracer(MODULE, NIVEAU_DEBUG, "t_ZDataOut.TTailleZone = %p, t_ZDataOut.TTailleZone[0] = %u",
           static_cast<void*>(a.facture.TTailleZone),
           static_cast<unsigned>(a.facture.TTailleZone[0]));
  }
  return KOB_OK;
}

}  // namespace

// The length written is not handed back, and an error can leave a partial message in the buffer,
// so the status must be tested before the buffer is used. The caller's `pcChamp4` may come back
// changed to 0xFF bytes.
Statut usLECMEFMsgFSE(const char* pcNomRessource, const char* pcCodePorteur, uint16_t usNumSession,
                      uint8_t ucNumSituation, char cOperation, uint64_t szTaillePartie,
                      ZData tZDataFacture, PositionZData tpPositionFSE, uint8_t* pucMsg,
                      uint16_t usCapaciteMsg, char cPartie, char* pcChamp4,
                      const uint8_t* pucCondensat, uint16_t usLgCondensat, uint8_t* pucTypeCertif,
                      uint16_t usNumLecteur, uint8_t bTLPCSC, uint8_t ucOptionContexte) {
  KOB_GARDE();
  // These two outputs are needed for every operation. The other pointers are tested where they are
  // used, since whether they are needed depends on the operation and on the zones.
  if (pucMsg == nullptr || pucTypeCertif == nullptr) return KOB_ERR_ARGUMENT;
  tracer(MODULE, NIVEAU_INFO, "usLECMEFMsgFSE >> IN");
  // The whole capacity is cleared first because the zones rely on it: a constant longer than one
  // byte writes its first byte and counts on zeros after it.
  std::memset(pucMsg, 0, usCapaciteMsg);
  Message m(pucMsg, usCapaciteMsg);
  const Arguments a{pcNomRessource, pcCodePorteur, usNumSession,  ucNumSituation, cOperation,
                    szTaillePartie, tZDataFacture, tpPositionFSE, cPartie,        pcChamp4,
                    pucCondensat,   usLgCondensat, usNumLecteur,  bTLPCSC,        ucOptionContexte};
  const Statut r = construire(a, m, pucTypeCertif);
  tracer(MODULE, NIVEAU_INFO, "usLECMEFMsgFSE << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob

// ---- The reader messages' toolkit --------------------------------------------------------------

namespace kob {
namespace {

constexpr int MODULE_LECTEUR = MODULE_SECURISATION;

// The message sizes that do not come from the insertion rows alone.
uint16_t taille_de_base(uint8_t fonction) {
  switch (fonction) {
    // Function 8 has a base one byte smaller than the default, in step with usLECEnteteMsgIn,
    // which leaves the code byte out of its header.
    case 8: return 3;
    case 23: case 24: case 34: case 37: case 50: case 62: return 6;
    case 51: return 7;
    case 32: return 8;
    case 44: case 45: return 9;
    case 52: return 10;
    case 17: return 16;
    case 30: return 18;
    case 33: return 23;
    case 20: return 61;
    case 3: case 9: return 63;
    case 10: case 22: case 25: return 69;
    case 36: case 40: case 41: case 61: return 72;
    case 35: return 75;
    case 56: return 170;
    case 55: case 57: return 228;
    case 47: return 232;
    default: return 4;
  }
}

// The answer lengths a function allows; false for a function without a rule.
bool longueur_admise(uint8_t fonction, uint64_t lg, bool* admise) {
  // The lambda returns true to say that the function has a rule; whether the length fits goes into
  // `*admise`. Each case can therefore return its result directly.
  auto une_de = [&](std::initializer_list<uint64_t> l) {
    *admise = std::find(l.begin(), l.end(), lg) != l.end();
    return true;
  };
  switch (fonction) {
    case 3: case 7: case 13: case 20: case 22: case 25: case 30: case 42: case 44: case 55:
    case 57:
      return une_de({2, 45});
    case 8: return une_de({44});
    case 17: case 18: case 43: return une_de({2, 55});
    case 31: case 32: return une_de({2, 3, 52});
    case 33: return une_de({2, 3});
    case 34: return une_de({1, 2});
    case 35: return une_de({45, 48});
    case 36: return une_de({2, 45, 47});
    case 40: return une_de({2, 45, 54});
    // These two functions accept 45 or anything from 72 upward, so a length of 46 to 71 is
    // refused.
    case 41: case 61:
      *admise = lg == 45 || lg >= 72;
      return true;
    case 50: return une_de({1, 3});
    case 51: return une_de({1, 2, 3});
    case 52: case 56: return une_de({2});
    default: return false;
  }
}

}  // namespace

// Writes at the start of `pucMsg` without knowing its capacity: the caller must provide 3 bytes
// for function 8, 5 for function 10 and 4 for the others. `*pusTaille` is set on success alone.
Statut usLECEnteteMsgIn(uint8_t ucNumFonction, uint8_t* pucMsg, uint16_t* pusTaille) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECEnteteMsgIn >> IN");
  Statut r = KOB_ERR_ZONE;
  uint8_t appli = 0, fct_unit = 0, nature = 0, code = 0, cinquieme = 0;
  if (pucMsg != nullptr && pusTaille != nullptr)
    r = usGTGetEnteteMessage(ucNumFonction, &appli, &fct_unit, &nature, &code, &cinquieme);
  if (r == KOB_OK) {
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG,
           "ucAppli = 0x%02x, ucFctUnit = 0x%02x, ucNatMsg = 0x%02x, ucCodeFct = 0x%02x", appli,
           fct_unit, nature, code);
    uint16_t n = 0;
    pucMsg[n++] = appli;
    pucMsg[n++] = fct_unit;
    pucMsg[n++] = nature;
    if (ucNumFonction != 8) pucMsg[n++] = code;
    if (ucNumFonction == 10) pucMsg[n++] = cinquieme;
    *pusTaille = n;
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECEnteteMsgIn << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// Adds the widths of the insertion rows to the function's base size. A row of width 0 counts for
// nothing here; usLECCalculerTailleMsgInVar is the one that measures such fields in the data. For
// function 35 with rows of 10 and 6 bytes, the result is 75 + 16 = 91.
Statut usLECCalculerTailleMsgIn(uint8_t ucNumFonction, uint16_t* pusTaille) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCalculerTailleMsgIn >> IN");
  if (pusTaille == nullptr) return KOB_ERR_ZONE;
  uint32_t taille = taille_de_base(ucNumFonction);
  uint16_t groupe = 0;
  uint8_t champ = 0, mode = 0, largeur = 0, format = 0;
  // A first argument of 1 asks for the first row and 2 for the next. Any status other than KOB_OK
  // ends the list, so a function without rows keeps its base size.
  for (uint8_t m = 1; usGTGetChampInsereMessage(m, ucNumFonction, &groupe, &champ, &mode,
                                                &largeur, &format) == KOB_OK;
       m = 2)
    taille += largeur;
  // A message is sized on 16 bits: a table that would add beyond that is not sent at all.
  *pusTaille = static_cast<uint16_t>(std::min<uint32_t>(taille, 0xFFFF));
  tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "usTailleMsgIn = %u", *pusTaille);
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCalculerTailleMsgIn << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", KOB_OK);
  return KOB_OK;
}

Statut usLECVerifLongueurMessageLecteur(uint8_t ucNumFonction, uint64_t ulTailleMsg) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECVerifLongueurMessageLecteur >> IN");
  tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "uiTailleMsg = %u, ucNumFonction = %u",
         static_cast<unsigned>(ulTailleMsg), ucNumFonction);
  bool admise = false;
  // The two refusals differ: for function 33 a length of 3 is accepted and 4 gives
  // KOB_ERR_REPONSE_LECTEUR, while function 1, which has no rule, gives KOB_ERR_ZONE whatever the
  // length.
  const Statut r = !longueur_admise(ucNumFonction, ulTailleMsg, &admise) ? KOB_ERR_ZONE
                   : admise                                                ? KOB_OK
                                                                           : KOB_ERR_REPONSE_LECTEUR;
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECVerifLongueurMessageLecteur << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

namespace {

constexpr uint8_t INSERTION_VALEUR = 1, INSERTION_LONGUEUR = 2;
constexpr uint8_t TYPE_DATE12 = 5, TYPE_COMPTE = 7, TYPE_COMPTE_15 = 15;
constexpr uint16_t TAILLE_BASE_VARIABLE = 4, TAILLE_BASE_VARIABLE_44_45 = 63;
// Twenty digits are enough for the largest 64-bit number, 18446744073709551615.
constexpr uint8_t CHIFFRES_LONGUEUR_MAX = 20;

// The configuration readings, whose answers the configuration field rows (503, 504) describe.
bool lecture_configuration(uint8_t fonction) {
  // The choice decides which table reading taille_super_groupe uses, and so whether subfields and
  // the special field types count in the answer's size.
  switch (fonction) {
    case 13: case 22: case 25: case 30: case 37: case 38: case 42: return true;
    default: return false;
  }
}

// One insertion row. A width of 0 means that the field takes the size of what is written, and
// formats 1 and 3 ask for a shorter content to be completed up to the width.
struct LigneInsertion {
  uint16_t groupe = 0;
  uint8_t champ = 0, mode = 0, largeur = 0, format = 0;
};

// Calls `f` for each insertion row of the function, in order, while it answers 0.
template <class F>
Statut pour_chaque_insertion(uint8_t fonction, F&& f) {
  // The same row object is refilled for each call, so `f` must not keep a reference to it. A
  // refusal by `f` stops the walk and becomes the result, while reaching the end of the rows gives
  // KOB_OK.
  LigneInsertion l;
  for (uint8_t m = 1; usGTGetChampInsereMessage(m, fonction, &l.groupe, &l.champ, &l.mode, &l.largeur,
                                                &l.format) == KOB_OK;
       m = 2)
    if (const Statut r = f(l); r != KOB_OK) return r;
  return KOB_OK;
}

// One insertion row written at the position of a message of `capacite` bytes.
Statut inserer_ligne(const LigneInsertion& l, uint8_t* msg, uint16_t capacite, uint16_t* position, ZData zone) {
  PositionZData p{};
  uint64_t lg = 0;
  if (const Statut r = usMANGetAdresseChamp(l.groupe, 1, l.champ, zone, &p, &lg); r != KOB_OK) return r;
  uint8_t* ici = msg + *position;
  // Relies on the position not exceeding the capacity, otherwise the difference would turn into a
  // huge unsigned number. usLECInsereChampsDataInDansMsgIn checks this before the first row, and
  // each row then moves by no more than what is left.
  const uint32_t reste = capacite - *position;
  uint64_t ecrit = 0;
  uint32_t largeur = l.largeur;
  if (l.mode == INSERTION_LONGUEUR) {
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "LONGUEUR");
    char chiffres[CHIFFRES_LONGUEUR_MAX];
    // `n` goes in as the number of digits allowed and is then used as the number of digits
    // written. A row without a width allows all 20; a row wider than 20 is held to the size of the
    // local buffer.
    uint8_t n = l.largeur != 0 ? l.largeur : CHIFFRES_LONGUEUR_MAX;
    if (n > CHIFFRES_LONGUEUR_MAX) n = CHIFFRES_LONGUEUR_MAX;
    if (usMANLongEnChaine(chiffres, lg, &n) != KOB_OK) return KOB_ERR_ZONE;
    if (largeur == 0) largeur = n;
    if (largeur > reste) return KOB_ERR_LONGUEUR_CODEE;
    std::memcpy(ici, chiffres, n);
    ecrit = n;
  } else if (l.mode == INSERTION_VALEUR) {
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "VALEUR");
    // A value too long for a fixed width is refused, not cut: 10 bytes for a width of 8 give
    // KOB_ERR_LONGUEUR_CODEE with the position unmoved.
    if (largeur != 0 && lg > largeur) return KOB_ERR_LONGUEUR_CODEE;
    if (largeur == 0) {
      // The comparison is made on the 64-bit length before it is narrowed to 32 bits, so that a
      // very large length cannot pass as a small one.
      if (lg > reste) return KOB_ERR_LONGUEUR_CODEE;
      largeur = static_cast<uint32_t>(lg);
    }
    if (largeur > reste) return KOB_ERR_LONGUEUR_CODEE;
    if (const Statut r = usMANCopieDonneesZDataDansSegment(zone, p, lg, ici, &ecrit); r != KOB_OK) return r;
  } else {
    return KOB_ERR_ZONE;
  }
  // With a width of 8 and 5 bytes written, formats 1 and 3 have the 3 others completed, and
  // another format leaves them as the buffer had them. The position moves by 8 in both cases, so
  // the next field keeps its place.
  if ((l.format == 1 || l.format == 3) && ecrit < largeur)
    usMANFormaterChaine(l.format, reinterpret_cast<char*>(ici), ecrit, largeur);
  *position = static_cast<uint16_t>(*position + largeur);
  return KOB_OK;
}

}  // namespace

Statut usLECCalculerTailleMsgInVar(uint8_t ucNumFonction, uint16_t* pusTaille, ZData tZData) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCalculerTailleMsgInVar >> IN");
  Statut r = KOB_ERR_ZONE;
  if (pusTaille != nullptr) {
    uint32_t taille = (ucNumFonction == 44 || ucNumFonction == 45) ? TAILLE_BASE_VARIABLE_44_45
                                                                    : TAILLE_BASE_VARIABLE;
    r = KOB_OK;
    pour_chaque_insertion(ucNumFonction, [&](const LigneInsertion& l) -> Statut {
      // A fixed width counts as it is; without one, the field's actual length is looked up in the
      // zone data. That length is held to 65535 before narrowing, so its high bits are not
      // silently lost.
      if (l.largeur != 0) {
        taille += l.largeur;
      } else {
        PositionZData p{};
        uint64_t lg = 0;
        r = usMANGetAdresseChamp(l.groupe, 1, l.champ, tZData, &p, &lg);
        if (r == KOB_OK) taille += static_cast<uint32_t>(std::min<uint64_t>(lg, 0xFFFF));
      }
      return KOB_OK;
    });
    *pusTaille = static_cast<uint16_t>(std::min<uint32_t>(taille, 0xFFFF));
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "usTailleMsgIn = %u", *pusTaille);
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCalculerTailleMsgInVar << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// `*pusPosition` is both where the first field goes and, on return, where the last one ended.
// After a failure the rows already written stay in the message and the position is just after
// them.
Statut usLECInsereChampsDataInDansMsgIn(uint8_t ucNumFonction, uint8_t* pucMsg, uint16_t usCapacite,
                                        uint16_t* pusPosition, ZData tZData) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECInsereChampsDataInDansMsgIn >> IN");
  Statut r = KOB_ERR_ZONE;
  if (pucMsg != nullptr && pusPosition != nullptr) {
    // A position equal to the capacity is accepted, so a function without insertion rows succeeds
    // on a full message; a row that needs room is then refused by inserer_ligne.
    r = *pusPosition > usCapacite
            ? KOB_ERR_LONGUEUR_CODEE
            : pour_chaque_insertion(ucNumFonction, [&](const LigneInsertion& l) {
                return inserer_ligne(l, pucMsg, usCapacite, pusPosition, tZData);
              });
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECInsereChampsDataInDansMsgIn << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

namespace {

// The size of the current super-group's groups and fields.
Statut taille_super_groupe(uint8_t fonction, uint8_t nb_groupes, uint32_t* taille) {
  const bool configuration = lecture_configuration(fonction);
  // The test `g != 0` ends the loop when 255 groups are announced: the 8-bit counter goes from 255
  // back to 0, and `g <= nb_groupes` alone would hold for ever. The loops on fields and subfields
  // have the same protection.
  for (uint8_t g = 1; g <= nb_groupes && g != 0; ++g) {
    uint16_t id = 0;
    uint8_t mode = 0, nb_champs = 0;
    if (const Statut r = usGTGetLectGroupe(g, &id, &mode, &nb_champs); r != KOB_OK) return r;
    for (uint8_t c = 1; c <= nb_champs && c != 0; ++c) {
      uint16_t lg = 0;
      uint8_t type = 0;
      if (!configuration) {
        if (const Statut r = usGTGetLectTypeLg(g, c, &lg, &type); r != KOB_OK) return r;
        *taille += lg;
        continue;
      }
      uint8_t nb_sous = 0, occ = 0;
      uint16_t info = 0;
      if (const Statut r = usGTGetChampCfg(g, c, &lg, &type, &nb_sous, &occ, &info); r != KOB_OK) return r;
      // A field without subfields counts its own length, with two exceptions: types 7 and 15 count
      // nothing, and type 5 counts 4 bytes less. For type 5 a length of 12 gives 8, and a length
      // below 4 gives 0 instead of wrapping around.
      if (nb_sous == 0) {
        if (type == TYPE_COMPTE || type == TYPE_COMPTE_15) continue;
        *taille += type == TYPE_DATE12 ? (lg >= 4 ? lg - 4u : 0u) : lg;
        continue;
      }
      // When there are subfields, the field's own length is ignored: the subfields are added up
      // and multiplied by the occurrences. Subfields of 2, 3 and 5 bytes with 4 occurrences give
      // 40.
      uint32_t sous_total = 0;
      for (uint8_t s = 1; s <= nb_sous && s != 0; ++s) {
        uint16_t lg_sous = 0;
        uint8_t type_sous = 0;
        if (const Statut r = usGTGetSousChampCfg(g, c, s, &lg_sous, &type_sous); r != KOB_OK) return r;
        sous_total += lg_sous;
      }
      *taille += sous_total * occ;
    }
  }
  return KOB_OK;
}

}  // namespace

// The largest answer is the function's fixed size plus, for each super-group, its size times its
// greatest number of occurrences. A failure to read the first super-group is an error, whereas a
// failure to read a following one simply ends the list. `*pusTailleMax` is written on success
// alone.
Statut usLECCalculerTailleMsgOut(uint8_t ucNumFonction, uint16_t* pusTailleMax) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCalculerTailleMsgOut >> IN");
  Statut r = KOB_OK;
  uint16_t fixe = 0;
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  if (pusTailleMax == nullptr) {
    tracer(MODULE_LECTEUR, NIVEAU_ERREUR,
           "usLECCalculerTailleMsgOut : usResultat = ERR_INTERNE car pusTailleMax == NULL");
    r = KOB_ERR_ZONE;
  } else if ((r = usGTGetTailleMsg(ucNumFonction, &fixe)) != KOB_OK) {
    tracer(MODULE_LECTEUR, NIVEAU_ERREUR, "usLECCalculerTailleMsgOut : usGTGetTailleMsg(%d, 0x%hx) a renvoye : 0x%hx",
           ucNumFonction, fixe, r);
  } else if ((r = usGTGetLectSuperGroupe(1, ucNumFonction, &nb_groupes, &occ_max, &info)) != KOB_OK) {
    tracer(MODULE_LECTEUR, NIVEAU_ERREUR, "usLECCalculerTailleMsgOut : usGTGetLectSuperGroupe a renvoye : 0x%hx", r);
  } else {
    uint64_t total = 0;
    do {
      uint32_t taille = 0;
      // The groups must be sized before the next super-group is asked for: they are read from the
      // current one, and the loop's condition replaces both it and its counts.
      if ((r = taille_super_groupe(ucNumFonction, nb_groupes, &taille)) != KOB_OK) break;
      tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "TailleSuperGroupe = %u; NbOccMaxSuperGroupeLecteur = %u", taille,
             occ_max);
      // The product is made in 64 bits, as a 32-bit size times up to 255 occurrences could
      // overflow before the final limit is applied. A size of 200 with 10 occurrences adds 2000.
      total += uint64_t{taille} * occ_max;
    } while (usGTGetLectSuperGroupe(2, ucNumFonction, &nb_groupes, &occ_max, &info) == KOB_OK);
    if (r == KOB_OK) {
      // An answer is sized on 16 bits: tables that describe more are held to the largest size.
      *pusTailleMax = static_cast<uint16_t>(std::min<uint64_t>(total + fixe, 0xFFFF));
      tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "TailleMaxMessage = %u; TailleFixeMsg = %u", *pusTailleMax, fixe);
    }
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCalculerTailleMsgOut << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// ---- Fixed messages of the terminal's dialogues -------------------------------------------------

namespace {

// The code fields written lately: a dump masks any byte that lies in one. Only addresses are
// kept (never read through), so a field whose buffer is gone at most masks bytes of a later
// buffer at the same place.
struct ChampsCode {
  // The addresses form a ring: the ninth field recorded takes the place of the oldest, which is
  // then no longer masked in dumps.
  static constexpr std::size_t N = 8;
  const uint8_t* champs[N] = {};
  std::size_t suivant = 0;
  bool masque(const uint8_t* octet) const {
    // A field covers its first byte up to, but not including, `c + TAILLE_CHAMP_CODE`. The library
    // comparators are used because `<` between pointers into different buffers has no specified
    // result, while these give a total order.
    for (const uint8_t* c : champs)
      if (c != nullptr && std::less_equal<const uint8_t*>()(c, octet) &&
          std::less<const uint8_t*>()(octet, c + TAILLE_CHAMP_CODE))
        return true;
    return false;
  }
};
// The list belongs to one thread, so a message must be dumped and cleared on the thread that wrote
// its code field for the masking to apply.
ChampsCode& champs_code() {
  static thread_local ChampsCode c;
  return c;
}

constexpr uint8_t ENTETE_DIALOGUE[] = {0x01, 0x04, 0x00};
constexpr uint8_t FIN_SUITE = 0x01, FIN_DERNIER = 0x02;

}  // namespace

// The field is filled with spaces before the code is examined: a null code gives spaces with
// KOB_OK, and a code that is too long gives KOB_ERR_ARGUMENT with the field left blank. A code of
// exactly TAILLE_CHAMP_CODE characters is accepted.
Statut usLECCtrlEtMajCodePS(uint8_t* pucChamp, const char* pcCode) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCtrlEtMajCodePS >> IN");
  Statut r = KOB_ERR_ZONE;
  if (pucChamp != nullptr) {
    std::memset(pucChamp, ' ', TAILLE_CHAMP_CODE);
    ChampsCode& c = champs_code();
    // The address is recorded before the code is copied, so the field is already masked for any
    // dump that follows.
    c.champs[c.suivant] = pucChamp;
    c.suivant = (c.suivant + 1) % ChampsCode::N;
    // Looking one character beyond the field is enough to recognise a code that is too long,
    // without running through the rest of it.
    const std::size_t n = pcCode != nullptr ? strnlen(pcCode, TAILLE_CHAMP_CODE + 1) : 0;
    if (n > TAILLE_CHAMP_CODE) {
      tracer(MODULE_LECTEUR, NIVEAU_ERREUR, "usLECCtrlEtMajCodePS : code porteur trop long");
      r = KOB_ERR_ARGUMENT;
    } else {
      if (n != 0) std::memcpy(pucChamp, pcCode, n);
      r = KOB_OK;
    }
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECCtrlEtMajCodePS << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// Masking goes by address, so this must be given the buffer in which usLECCtrlEtMajCodePS wrote
// the field, not a copy of it. The index of a masked byte is still traced.
void vLECTracerMessage(const char* pcNom, const uint8_t* pucMsg, uint64_t ulTaille) {
  if (pucMsg == nullptr) return;
  const ChampsCode& c = champs_code();
  for (uint64_t i = 0; i < ulTaille; ++i) {
    if (c.masque(pucMsg + i))
      tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "%s [%u] = **", pcNom, static_cast<unsigned>(i));
    else
      tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "%s [%u] = 0x%02x", pcNom, static_cast<unsigned>(i), pucMsg[i]);
  }
}

void vLECNettoyerMessage(uint8_t* pucMsg, uint64_t ulTaille) {
  if (pucMsg == nullptr) return;
  // Writing through a volatile pointer keeps the compiler from dropping the clearing when the
  // buffer is not read again afterwards.
  volatile uint8_t* p = pucMsg;
  for (uint64_t i = 0; i < ulTaille; ++i) p[i] = 0;
  ChampsCode& c = champs_code();
  // Forgets the code fields that begin inside the cleared buffer, so that a later buffer at the
  // same address is not masked for no reason.
  for (const uint8_t*& champ : c.champs)
    if (champ != nullptr && std::less_equal<const uint8_t*>()(pucMsg, champ) &&
        std::less<const uint8_t*>()(champ, pucMsg + ulTaille))
      champ = nullptr;
}

Statut usLECMefMsgDechgFacture(uint8_t* pucMsg, uint16_t* pusTaille, uint8_t bPremier, uint8_t ucNature,
                               uint8_t ucModele) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECMefMsgDechgFacture >> IN");
  constexpr uint16_t TAILLE = 6;
  // The size is given even when the message pointer is null, although the status is then
  // KOB_ERR_ZONE. The message buffer must hold 6 bytes.
  if (pusTaille != nullptr) *pusTaille = TAILLE;
  Statut r = KOB_ERR_ZONE;
  if (pucMsg != nullptr) {
    std::memcpy(pucMsg, ENTETE_DIALOGUE, sizeof ENTETE_DIALOGUE);
    pucMsg[3] = 0x00;
    // -1 stands for a pair of model and nature with no message. Model 1 knows natures 2, 3 and 5,
    // the other models nature 3 alone; for any other pair byte 4 is not written and the status
    // stays KOB_ERR_ZONE.
    int sorte = -1;
    if (ucModele == 1) {
      if (ucNature == 2) sorte = 0x04;
      if (ucNature == 5) sorte = 0x0D;
      if (ucNature == 3) sorte = 0x03;
    } else if (ucNature == 3) {
      sorte = 0x09;
    }
    if (sorte >= 0) {
      pucMsg[4] = static_cast<uint8_t>(sorte);
      r = KOB_OK;
    }
    // The value 1 exactly marks the first request; any other value, even non-zero, gives 0x03.
    pucMsg[5] = bPremier == 1 ? 0x02 : 0x03;
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECMefMsgDechgFacture << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

Statut usLECMefMsgFinDialogue(uint8_t* pucMsg, uint16_t* pusTaille, uint8_t bSuite) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECMefMsgFinDialogue >> IN");
  Statut r = KOB_ERR_ZONE;
  if (pucMsg != nullptr && pusTaille != nullptr) {
    std::memcpy(pucMsg, ENTETE_DIALOGUE, sizeof ENTETE_DIALOGUE);
    pucMsg[3] = bSuite != 0 ? FIN_SUITE : FIN_DERNIER;
    *pusTaille = 4;
    r = KOB_OK;
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECMefMsgFinDialogue << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// Mode 1 gives the 4-byte message of usLECMefMsgFinDialogue and mode 0 a single byte, for which
// `bSuite` plays no part. Another mode returns KOB_OK with the message and its size untouched.
Statut usLECMefMsgFinDialDchgFact(uint8_t* pucMsg, uint16_t* pusTaille, uint8_t bSuite, uint8_t ucMode) {
  KOB_GARDE();
  if (pucMsg == nullptr || pusTaille == nullptr) return KOB_ERR_ZONE;
  if (ucMode == 1) return usLECMefMsgFinDialogue(pucMsg, pusTaille, bSuite);
  if (ucMode == 0) {
    pucMsg[0] = FIN_DERNIER;
    *pusTaille = 1;
  }
  return KOB_OK;
}

// ---- The card context carried by the terminal's messages ---------------------------------------

namespace {

constexpr uint16_t TAILLE_LECTURE_CONTEXTE = 0x498;
constexpr uint16_t RIEN_LU = 0x20, RIEN_LU_GESTIONNAIRE = 0x8020;
constexpr uint8_t MESSAGE_COMPTEUR[] = {0x00, 0x01, 0x16};
constexpr uint16_t ATTENTE_ECHANGE = 0xFFFF;

// The context of the current dialogue and the card flags saved when its block went out.
struct EtatContexte {
  // Links the two halves of a dialogue: usLECInsereCtxMsgIn loads the context and saves two parts
  // of its state byte, then usLECEcritContexte merges the answer into this same context and puts
  // those parts back.
  carte::mgc_stContexteCPS contexte = carte::mgc_stCtxDefaut();
  uint8_t ucNbEssaisRestantsKOB = 3;
  uint8_t ucBitCPInitialKOB = 0;
};
// There is one state for all sessions and readers, so a context inserted for one card must be
// written back before another one is inserted.
EtatContexte& etat_contexte() {
  static EtatContexte e;
  return e;
}

// Lays out the block: counter, high then low byte of the card state, length of Atr, then Atr at 4,
// IIN at 36 and PIX at 41. The low byte comes as an argument because one caller sends it altered.
// usLECEcritContexte reads the same offsets, so both must change together.
void ecrire_bloc(const carte::mgc_stContexteCPS& c, uint8_t compteur, uint8_t etat_bas,
                 uint8_t* bloc) {
  bloc[0] = compteur;
  bloc[1] = static_cast<uint8_t>(c.usEtatCarte >> 8);
  bloc[2] = etat_bas;
  bloc[3] = static_cast<uint8_t>(c.usLgAtr);
  std::memcpy(bloc + 4, c.Atr, sizeof c.Atr);
  std::memcpy(bloc + 36, c.IIN, sizeof c.IIN);
  std::memcpy(bloc + 41, c.PIX, sizeof c.PIX);
}

}  // namespace

Statut usGetCompteurCarte(uint16_t usNumLecteur, uint16_t usNumSession, uint16_t* pusCompteur) {
  if (pusCompteur == nullptr) return KOB_ERR_ZONE;
  uint8_t reponse[3] = {};
  // Holds the room available going in and the length received coming out, which must again be
  // exactly 3.
  uint16_t lg = sizeof reponse;
  const Statut s = GEST_Echange(usNumLecteur, usNumSession, ATTENTE_ECHANGE, MESSAGE_COMPTEUR,
                                sizeof MESSAGE_COMPTEUR, reponse, &lg);
  if (s != 0) return s;
  // The first byte must be 0 for the answer to count. The counter is the third byte taken as
  // signed: 0xFE becomes 0xFFFE, of which usLECInsereCtxMsgIn keeps the low byte, 0xFE again.
  if (lg != sizeof reponse || reponse[0] != 0) return KOB_ERR_ZONE;
  *pusCompteur = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(reponse[2])));
  return KOB_OK;
}

// No capacity is passed: the caller guarantees TAILLE_BLOC_CONTEXTE free bytes from
// `*pusPosition`. The position moves and the block is written only after every reading has
// succeeded.
Statut usLECInsereCtxMsgIn(uint16_t usNumSession, uint8_t* pucMsg, uint16_t* pusPosition,
                           uint16_t usNumLecteur, uint8_t ucCompteurCarte) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECInsereCtxMsgIn >> IN");
  tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "numSession = %u", usNumSession);
  if (pucMsg == nullptr || pusPosition == nullptr) return KOB_ERR_ZONE;
  std::vector<uint8_t> lu;
  try {
    lu.assign(TAILLE_LECTURE_CONTEXTE, 0);
  } catch (const std::bad_alloc&) {
    return KOB_ERR_MEMOIRE;
  }
  uint16_t taille = TAILLE_LECTURE_CONTEXTE;
  const Statut s = GEST_LireContexte(usNumLecteur, usNumSession, lu.data(), &taille);
  // The two statuses for nothing read are not failures: the work goes on with the default context,
  // as it does for a reading shorter than a whole context. Any other status ends it before the
  // current context is touched.
  if (s != 0 && s != RIEN_LU && s != RIEN_LU_GESTIONNAIRE) return s;
  EtatContexte& e = etat_contexte();
  if (s != 0) tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "Pas de contexte (0x%04x)", s);
  if (s != 0 || taille < carte::TAILLE_CONTEXTE_CPS)
    e.contexte = carte::mgc_stCtxDefaut();
  else
    std::memcpy(&e.contexte, lu.data(), carte::TAILLE_CONTEXTE_CPS);
  const carte::mgc_stContexteCPS& c = e.contexte;
  tracer(MODULE_LECTEUR, NIVEAU_DEBUG,
         "NumLad = %u, NumAPI = %u, LgAtr = %u, EtatCarte = 0x%04X (0x%02X, 0x%02X), Cpt = %u",
         c.usNumLAD, c.usNumAPI, c.usLgAtr, c.usEtatCarte, c.usEtatCarte & 0xFF,
         c.usEtatCarte >> 8, c.usCpt);

  uint8_t compteur = static_cast<uint8_t>(c.usCpt);
  // The counter normally comes from the stored context; with this option the terminal is asked for
  // it, and its failure ends the insertion with the message unchanged.
  if (ucCompteurCarte != 0) {
    uint16_t lu_terminal = 0;
    if (const Statut r = usGetCompteurCarte(usNumLecteur, usNumSession, &lu_terminal); r != 0)
      return r;
    compteur = static_cast<uint8_t>(lu_terminal);
  }
  const uint8_t etat_bas = static_cast<uint8_t>(c.usEtatCarte);
  // Bit 2 and the four high bits are saved before the next step forces bits on with 0x37. A low
  // byte of 0x10 saves 0 and 1, and goes out as 0x37; without the saving, usLECEcritContexte could
  // not tell forced bits from real ones.
  e.ucBitCPInitialKOB = (etat_bas >> 2) & 1;
  e.ucNbEssaisRestantsKOB = etat_bas >> 4;
  uint8_t* bloc = pucMsg + *pusPosition;
  ecrire_bloc(c, compteur, static_cast<uint8_t>(etat_bas | 0x37), bloc);
  *pusPosition = static_cast<uint16_t>(*pusPosition + TAILLE_BLOC_CONTEXTE);
  tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "*pusTailleMsgIn = %u", *pusPosition);
  // Only the block is dumped: the message around it may already hold the carrier code.
  for (uint16_t i = 0; i < TAILLE_BLOC_CONTEXTE; ++i)
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "0x%02X", bloc[i]);
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECInsereCtxMsgIn << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", KOB_OK);
  return KOB_OK;
}

Statut usLECInsereCtxParDefautMsgIn(uint8_t* pucMsg, uint16_t usCapacite, uint16_t* pusPosition) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECInsereCtxParDefautMsgIn >> IN");
  Statut r = KOB_ERR_ZONE;
  if (pucMsg != nullptr && pusPosition != nullptr) {
    // The sum is made in 32 bits so that a position near 65535 does not wrap and pass the test. On
    // refusal neither the message nor the current context changes.
    if (uint32_t{*pusPosition} + TAILLE_BLOC_CONTEXTE > usCapacite) {
      r = KOB_ERR_LONGUEUR_CODEE;
    } else {
      EtatContexte& e = etat_contexte();
      e.contexte = carte::mgc_stCtxDefaut();
      const carte::mgc_stContexteCPS& c = e.contexte;
      // Unlike usLECInsereCtxMsgIn, this sends the low state byte as the default context has it,
      // with no bit forced.
      ecrire_bloc(c, static_cast<uint8_t>(c.usCpt), static_cast<uint8_t>(c.usEtatCarte), pucMsg + *pusPosition);
      *pusPosition = static_cast<uint16_t>(*pusPosition + TAILLE_BLOC_CONTEXTE);
      r = KOB_OK;
    }
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECInsereCtxParDefautMsgIn << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// Expects a context inserted earlier in the dialogue, since the block covers only some of its
// fields and the others are written back as they were. An answer too short for a whole block is
// refused before anything changes.
Statut usLECEcritContexte(uint16_t usNumSession, const uint8_t* pucMsgOut, uint64_t ulTailleMsgOut,
                          uint16_t usPosition, uint16_t usNumLecteur) {
  KOB_GARDE();
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECEcritContexte >> IN");
  Statut r = KOB_OK;
  if (pucMsgOut == nullptr) {
    r = KOB_ERR_ZONE;
  } else if (uint64_t{usPosition} + TAILLE_BLOC_CONTEXTE > ulTailleMsgOut) {
    r = KOB_ERR_REPONSE_LECTEUR;
  } else {
    const uint8_t* bloc = pucMsgOut + usPosition;
    EtatContexte& e = etat_contexte();
    carte::mgc_stContexteCPS& c = e.contexte;
    // The block carries just the low byte of the counter, so the high byte is kept: 0x0105 with
    // 0x06 received becomes 0x0106.
    c.usCpt = static_cast<uint16_t>((c.usCpt & 0xFF00) | bloc[0]);
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG,
           "Modifier le poids faible du CPT cpt_contexte_apres_modif = 0x%04X", c.usCpt);
    uint8_t bas = bloc[2];
    // Bit 2 returns to its saved value whatever the terminal sent, since the insertion had forced
    // it to 1.
    bas = e.ucBitCPInitialKOB == 1 ? static_cast<uint8_t>(bas | 0x04)
                                   : static_cast<uint8_t>(bas & ~0x04);
    // The four high bits can lose bits against the saved ones but not gain any. After a start at
    // 0x10, a returned 0x37 has become 0x33 at the previous step and ends here as 0x13.
    bas = static_cast<uint8_t>(bas & ((e.ucNbEssaisRestantsKOB << 4) | 0x0F));
    c.usEtatCarte = static_cast<uint16_t>(bloc[1] * 256 + bas);
    c.usLgAtr = bloc[3];
    std::memcpy(c.Atr, bloc + 4, sizeof c.Atr);
    std::memcpy(c.IIN, bloc + 36, sizeof c.IIN);
    std::memcpy(c.PIX, bloc + 41, sizeof c.PIX);
    // The length is deduced from the first two bytes of PIX: 7 as soon as one of them is not zero,
    // otherwise 0.
    c.usLgInfo = (bloc[41] != 0 || bloc[42] != 0) ? 7 : 0;
    tracer(MODULE_LECTEUR, NIVEAU_DEBUG,
           "usLg = %u, EtatCarte = 0x%04X, Cpt = 0x%04X, LgAtr = %u, LgInfo = %u", c.usLg,
           c.usEtatCarte, c.usCpt, c.usLgAtr, c.usLgInfo);
    // The structure is written out as raw bytes, the same form in which usLECInsereCtxMsgIn reads
    // it, so its layout must stay that of the stored context. If the writing fails, the context in
    // memory has already been updated.
    r = GEST_EcrireContexte(usNumLecteur, usNumSession, reinterpret_cast<const uint8_t*>(&c),
                            static_cast<uint16_t>(carte::TAILLE_CONTEXTE_CPS));
  }
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usLECEcritContexte << OUT");
  tracer(MODULE_LECTEUR, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob
