// The first-generation patient card's zones, general information, keys and signature. Every
// length taken from the card (a zone's, a table's) is checked against the room it is read into.
#include "orbile1.h"

#include <cstring>
#include <new>

#include "api_lecteurs.h"
#include "compactage.h"
#include "conversions.h"
#include "cryptographie.h"
#include "fichier_orbile1.h"
#include "orbile2.h"
#include "reglages_carte.h"
#include "scot.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

namespace carte {

namespace {

// Holds one LecteurV1 per reader and the index table that is handed as a raw array to
// AddCarteTableIndice and SuppCarteTableIndice. AllouerGlobalesV1 sizes both, FinORBILE1 empties
// both.
struct EtatV1 {
  std::vector<LecteurV1> lecteurs;
  std::vector<uint16_t> indices;
};
// Built on first use, so it exists whichever caller comes first. It takes no lock of its own.
EtatV1& etat() {
  static EtatV1 e;
  return e;
}

enum class Generation { aucune, premiere, seconde };

// The first generation is tested first, so a reader whose V1 card type is still non-zero counts as
// first generation even if a V2 type is set. Clearing G_sTabTypeCarteV1, as OublierCarteV1 and
// OffORBILE1 do, is what lets the second generation be seen here.
Generation generation(uint16_t usLecteur) {
  if (const LecteurV1* v1 = lecteur_v1(usLecteur); v1 != nullptr && v1->G_sTabTypeCarteV1 != 0) return Generation::premiere;
  if (const LecteurV2* v2 = lecteur_v2(usLecteur); v2 != nullptr && v2->G_sTabTypeCarteV2 != 0) return Generation::seconde;
  return Generation::aucune;
}

void trace(int priorite, const char* texte) { tracer(CATEGORIE_TORVAL, priorite, "%s", texte); }

// The mark is tested on the raw bytes as well as on the decoded sub-type: 1F C0 qualifies if the
// sub-type decodes to 255, while 1F BF does not.
bool est_entree_fin(const uint8_t* b, const EntreeTable& t) {
  return (b[0] & 0x1F) == 0x1F && b[1] >= 0xC0 && t.sous_type == 255;
}

// One block of the table: from the card's working zone (first generation) or the first-generation-
// compatible file (second generation). 0x22 once the blocks would leave the zone or the file.
Statut lire_bloc_table(uint16_t usLecteur, Generation g, uint16_t c, uint8_t* bloc, uint16_t* taille) {
  if (g == Generation::premiere) {
    const LecteurSCOT* s = lecteur_scot(usLecteur);
    if (s == nullptr) return TOR_NON_INIT;
    // Addresses count half-bytes, so a 40-byte block spans 80 of them. The table is read backwards
    // from the end of the zone: block 0 starts at G_sAdrFinZT - 80, block 1 at G_sAdrFinZT - 160.
    // The sum is done in 32 signed bits so that going below the start of the zone shows up instead
    // of wrapping.
    const int32_t adresse = static_cast<int32_t>(s->G_sAdrFinZT) - 80 - 80 * static_cast<int32_t>(c);
    if (adresse < static_cast<int32_t>(s->G_sAdrDebZT)) return TOR_ERR_NUMSERIE;
    *taille = 40;
    return LectureSCOT(usLecteur, static_cast<uint16_t>(adresse), 40, bloc);
  }
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr) return TOR_NON_INIT;
  // Here the offset is in bytes. Block 0 is the last MORCEAU_ORBILE1 bytes before the
  // FIN_FICHIER_ORBILE1 bytes that close the file, and each later block lies one MORCEAU_ORBILE1
  // lower. A negative result means the file is used up.
  const int32_t decalage = v2->G_iLongueurEF_ORBILE1 - FIN_FICHIER_ORBILE1 - MORCEAU_ORBILE1 -
                           MORCEAU_ORBILE1 * static_cast<int32_t>(c);
  if (decalage < 0) return TOR_ERR_NUMSERIE;
  *taille = MORCEAU_ORBILE1;
  return LectureFichierEFOrbile1V2(usLecteur, static_cast<uint16_t>(decalage), MORCEAU_ORBILE1, bloc);
}

// Fills G_TabMat from the card, with slot 0 for the entry nearest the end of the zone. G_DebTabMat
// is set only once the end entry has been found, so a read that fails half-way is not marked as
// loaded here and the next RecupInfoPtr starts again.
Statut charger_matrice(uint16_t usLecteur, LecteurV1& v1) {
  const Generation g = generation(usLecteur);
  if (g == Generation::aucune) return TOR_CARTE_NON_RECONNUE;
  EtatLecteur& l = lecteur(usLecteur);
  uint16_t slot = 0;
  // The table carries no count. The loop ends on the end entry, on a full matrix, or when
  // lire_bloc_table refuses a block outside the zone or the file.
  for (uint16_t c = 0;; ++c) {
    uint8_t bloc[MORCEAU_ORBILE1];
    uint16_t taille = 0;
    if (const Statut s = lire_bloc_table(usLecteur, g, c, bloc, &taille); s != TOR_OK) return s;
    // Entries are 4 bytes and are taken from the top of the block downwards: a 40-byte block gives
    // e = 9 first, at byte 36, and e = 0 last.
    for (int e = taille / 4 - 1; e >= 0; --e) {
      // Tested before the entry is stored, so a card without an end entry cannot write past
      // G_TabMat.
      if (slot == ENTREES_MATRICE_MAX) return TOR_ERR_NUMSERIE;
      const uint8_t* b = bloc + 4 * e;
      const EntreeTable t = DecoderEntreeTable(b);
      // The address of the first entry becomes the base from which CalculOffset and Lit_Zone turn
      // zone addresses into file offsets on a second-generation card. The table must therefore be
      // loaded before a zone is read.
      if (slot == 0)
        if (LecteurV2* v2 = lecteur_v2(usLecteur); v2 != nullptr) v2->G_sAdrDebZTV2 = t.adresse;
      l.G_TabMat[slot++] = {static_cast<uint8_t>(t.valide ? 1 : 0), t.type, t.sous_type, t.adresse};
      if (est_entree_fin(b, t)) {
        // The end entry is counted too. Its address closes the last zone, and without it
        // Cherche_Zone_Chaine and LitZoneControle could not work out that zone's length.
        v1.entrees = slot;
        l.G_DebTabMat = 0;
        return TOR_OK;
      }
    }
  }
}

// With the flag at 0, SuivanteV1 and LectureV1 answer TOR_NON_INIT until PremiereV1 opens a new
// search.
void fermer_recherche(uint16_t usLecteur) { lecteur(usLecteur).G_sFlagRechercheV1 = 0; }

// The length is left as it was, because a table entry does not hold one. Cherche_Zone_Chaine
// derives it from the following entry.
void remplir(DescripteurZone* z, const EntreeTableMatieres& e, uint8_t rang) {
  z->valide = e.valide;
  z->type = e.type;
  z->sous_type = e.sous_type;
  z->adresse = e.adresse;
  z->rang = rang;
}

// The status word rule of the second generation's signature: 90 with a low half of SW2 at 0.
Statut mot_etat_signature(uint16_t usLecteur, const uint8_t* sw) {
  const uint16_t mot = static_cast<uint16_t>(sw[0] << 8 | sw[1]);
  if (mot != 0x9000) tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "\t\tEtat = %04lXH", static_cast<unsigned long>(mot));
  (void)usLecteur;
  // The trace above covers whatever differs from 90 00, but the verdict is MotEtat's: 90 10 is
  // traced and still passes.
  return MotEtat(sw);
}

// Works in two exchanges: the data go out in a command with no answer but a status word, then a
// second command fetches the result. Each exchange has its own status word, and pucResultat is
// written only when both pass.
Statut signature_v2(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usOctets, uint8_t* pucResultat,
                    uint16_t* pusLg) {
  // The length travels in the single fifth header byte, and the command buffer has room for just
  // 255 data bytes after the header.
  if (usOctets > 255) return TOR_ERR_PARAM;
  uint8_t commande[5 + 255] = {CLA_SCOT, 0x80, 0x00, 0x00, static_cast<uint8_t>(usOctets)};
  std::memcpy(commande + 5, pucDonnees, usOctets);
  uint8_t sw[2] = {};
  uint16_t lg_sw = 0;
  Statut s = TOR_OK;
  switch (lecteur(usLecteur).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC:
      s = gestion_appels_pcsc(usLecteur);
      if (s == TOR_OK) s = EntrantPCSC(usLecteur, commande, static_cast<uint16_t>(5 + usOctets), sw, &lg_sw);
      break;
    case TYPE_LECTEUR_TRELM:
      s = gestion_appel_tortrelm(usLecteur);
      if (s == TOR_OK) s = EntrantTRELM(usLecteur, commande, static_cast<uint16_t>(5 + usOctets), sw, &lg_sw);
      break;
    default:
      return TOR_NON_INIT;
  }
  if (s != TOR_OK) return s;
  // Without this test an answer too short to hold a status word would be judged on the zeros
  // placed in sw beforehand.
  if (lg_sw < 2) return TOR_ERR_LONGUEUR_REPONSE;
  if (const Statut m = mot_etat_signature(usLecteur, sw); m != TOR_OK) return m;
  static constexpr uint8_t resultat[] = {CLA_SCOT, 0xC0, 0x00, 0x00, 0x08};
  uint8_t reponse[300];
  uint16_t lg = 0;
  if (const Statut r = L_Sortant(usLecteur, resultat, reponse, &lg); r != TOR_OK) return r;
  // The answer is the data followed by two status bytes, so lg = 10 yields 8 bytes of result. The
  // bounds keep lg - 2 from going below zero and limit the copy to 256 bytes.
  if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  if (const Statut m = mot_etat_signature(usLecteur, reponse + lg - 2); m != TOR_OK) return m;
  std::memcpy(pucResultat, reponse, lg - 2u);
  *pusLg = static_cast<uint16_t>(lg - 2);
  return TOR_OK;
}

// The key value of a key type: its key number and its bytes (at most 12). 0x65 for the types
// that carry no value the chip accepts.
Statut valeur_cle(uint16_t usType, const uint8_t* pucCle, uint16_t usOptions, uint16_t usMasque, uint16_t* numero,
                  uint8_t* valeur) {
  // Packs text by a format such as "4N" and bounds the output by taille. The two counts that
  // UC_Compactage reports are not needed here and are dropped.
  const auto compacter = [](const uint8_t* texte, uint16_t lg, const char* format, uint8_t* sortie, uint16_t taille) {
    uint16_t mots = 0, necessaires = 0;
    return UC_Compactage(0, reinterpret_cast<const char*>(texte), lg, format, sortie, &mots, &necessaires, taille, 0);
  };
  switch (usType) {
    case 1:
    // Types 1 and 4 share the first 4 bytes of the value, and type 1 stops there. Type 4 adds 8
    // bytes after them, which makes the 12-byte maximum. Option bit 0x01 says the first part is
    // text to be packed, bit 0x10 says the same of the second, so each part can come packed or
    // not.
    case 4: {
      *numero = usType;
      Statut s = TOR_OK;
      if ((usOptions & 0x01) != 0)
        s = compacter(pucCle, 4, "4N", valeur, 4);
      else
        std::memcpy(valeur, pucCle, 4);
      if (s != TOR_OK || usType == 1) return s;
      if ((usOptions & 0x10) != 0) return compacter(pucCle + 4, 10, "10X", valeur + 4, 8);
      std::memcpy(valeur + 4, pucCle + 4, 8);
      return TOR_OK;
    }
    case 2:
    case 3:
      *numero = usType;
      if ((usOptions & 0x01) != 0) return compacter(pucCle, 10, "10X", valeur, 8);
      std::memcpy(valeur, pucCle, 8);
      return TOR_OK;
    // The value comes from cle_fixe_v1 for the chip's mask version and pucCle is not read, which
    // is why CleV1 accepts a null key for this type alone. The fixed key must fit the caller's 12
    // bytes, since its own size drives the copy.
    case 5: {
      *numero = usMasque == 14 ? 1 : 3;
      const std::span<const uint8_t> fixe = cle_fixe_v1(usMasque);
      std::memcpy(valeur, fixe.data(), fixe.size());
      return TOR_OK;
    }
    default:
      // Type 6 has no value to present, and 12, 13, 14, 16 no key number at the chip level.
      return TOR_ERR_PARAM;
  }
}

}  // namespace

// Readers are numbered from 1, so reader 1 is element 0, and number 0 or one beyond the allocation
// gives null. The pointer does not outlive a call to AllouerGlobalesV1 that grows the vector, nor
// FinORBILE1.
LecteurV1* lecteur_v1(uint16_t usLecteur) {
  std::vector<LecteurV1>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

uint16_t* table_indice_v1() { return etat().indices.empty() ? nullptr : etat().indices.data(); }

// The way to the table for all searches here: the first call after a reset (G_DebTabMat at
// INCONNU_16) reads the whole table from the card, later ones answer from memory. That first call
// can therefore fail with a card or reader error.
Statut RecupInfoPtr(uint16_t usLecteur, uint16_t usIndice, EntreeTableMatieres* pEntree) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  LecteurV1* v1 = lecteur_v1(usLecteur);
  if (v1 == nullptr) return TOR_NON_INIT;
  EtatLecteur& l = lecteur(usLecteur);
  if (l.G_DebTabMat == INCONNU_16)
    if (const Statut s = charger_matrice(usLecteur, *v1); s != TOR_OK) return s;
  // Past the loaded table there is nothing more to find.
  if (usIndice >= v1->entrees) return TOR_FIN_TABLE_MATIERES;
  *pEntree = l.G_TabMat[usIndice];
  return TOR_OK;
}

// Takes type, sub-type and rank from pZone and fills in validity, address and length. The status
// is that of reading the following entry, so the length may be used only when TOR_OK is returned.
Statut Cherche_Zone_Chaine(uint16_t usLecteur, uint16_t* pusIndice, DescripteurZone* pZone) {
  uint16_t occurrence = 0;
  for (uint16_t i = 0;; ++i) {
    EntreeTableMatieres e{};
    if (const Statut s = RecupInfoPtr(usLecteur, i, &e); s != TOR_OK) return s;
    if (e.type == TYPE_FIN_TABLE) return TOR_FIN_TABLE_MATIERES;
    if (e.type != pZone->type || e.sous_type != pZone->sous_type) continue;
    // The rank counts from 0 among entries of the same type and sub-type: rank 0 stops at the
    // first match, rank 2 lets two go by and stops at the third.
    if (occurrence++ != pZone->rang) continue;
    pZone->valide = e.valide;
    pZone->adresse = e.adresse;
    *pusIndice = i;
    EntreeTableMatieres suivante{};
    const Statut s = RecupInfoPtr(usLecteur, static_cast<uint16_t>(i + 1), &suivante);
    // A zone runs up to the address of the next entry, and 8 half-bytes make one 4-byte word. From
    // 0x1000 to 0x1040 there are 64 half-bytes, hence 8 words.
    pZone->longueur = static_cast<uint16_t>(static_cast<uint16_t>(suivante.adresse - e.adresse) / 8 % 8192);
    return s;
  }
}

// Splits a read into pieces of at most CHUNK_SCOT bytes. A failure part-way leaves the earlier
// pieces in the destination, so its content counts only with TOR_OK.
Statut Lit_SCOT(uint16_t usLecteur, uint16_t usAdresse, uint16_t usOctets, uint8_t* pucDonnees, uint16_t usDirect) {
  uint32_t adresse = usAdresse;
  for (uint32_t lus = 0; lus < usOctets;) {
    const uint16_t n = static_cast<uint16_t>(usOctets - lus < CHUNK_SCOT ? usOctets - lus : CHUNK_SCOT);
    const Statut s = usDirect != 0 ? LectureCarteSCOT(usLecteur, static_cast<uint16_t>(adresse), n, pucDonnees + lus)
                                   : LectureSCOT(usLecteur, static_cast<uint16_t>(adresse), n, pucDonnees + lus);
    if (s != TOR_OK) return s;
    lus += n;
    // The address moves by half-bytes, two for each byte read, while lus counts bytes.
    adresse += 2u * n;
  }
  return TOR_OK;
}

// Converts a half-byte address into a byte offset from the first entry's address: with a base of
// 0x1000, address 0x1010 gives 8. An address below the base would wrap round, so Lit_Zone rejects
// it first.
uint16_t CalculOffset(uint16_t usLecteur, uint16_t usAdresse) {
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  return v2 == nullptr ? 0 : static_cast<uint16_t>((usAdresse - v2->G_sAdrDebZTV2) / 2);
}

Statut LitZoneControle(uint16_t usLecteur, uint16_t usIndice, const EntreeTableMatieres& e, uint8_t* pucDonnees,
                       uint16_t* pusOctets) {
  EntreeTableMatieres suivante{};
  if (const Statut s = RecupInfoPtr(usLecteur, static_cast<uint16_t>(usIndice + 1), &suivante); s != TOR_OK) return s;
  const uint16_t ecart = static_cast<uint16_t>(suivante.adresse - e.adresse);
  // The callers' buffer is sized from LONGUEUR_ZONE_CONTROLE_MAX and Lit_Zone takes no capacity,
  // so the limit has to be applied here. The gap is unsigned: a next address 8 lower gives 65528,
  // not -8.
  if (ecart >= LONGUEUR_ZONE_CONTROLE_MAX) return TOR_NON_TROUVE;
  const DescripteurZone zone{e.valide, e.type, e.sous_type, 0, e.adresse, static_cast<uint16_t>(ecart / 8)};
  return Lit_Zone(usLecteur, zone, pucDonnees, pusOctets, 0);
}

// Looks at the top bit of the first byte of each whole 4-byte word. A remainder of fewer than 4
// bytes is ignored, and empty data count as valid.
bool MotsValides(const uint8_t* pucDonnees, uint16_t usOctets) {
  for (uint16_t i = 0; i + 3 < usOctets; i += 4)
    if ((pucDonnees[i] & 0x80) != 0) return false;
  return true;
}

// Keeps two answers apart: the status says whether the zone could be unpacked, pbConforme whether
// its content is the expected one. Only the first three characters are compared, so "1003"
// conforms as well as "1000".
Statut ControleZone51(const EntreeTableMatieres& e, const uint8_t* pucDonnees, uint16_t usOctets, bool* pbConforme) {
  char texte[6] = {};
  uint8_t valide = 0;
  uint16_t lg = 0;
  const Statut s = UC_Decompactage(pucDonnees, usOctets, &valide, "4N", texte, &lg, 5, 0);
  *pbConforme = s == TOR_OK && e.valide == 1 && valide == 1 && std::memcmp(texte, "100", 3) == 0;
  return s;
}

Statut MotEtat(const uint8_t* pucSw) { return pucSw[0] == 0x90 && (pucSw[1] & 0x0F) == 0 ? TOR_OK : TOR_ERR_CARTE; }

// The destination must hold 4 * zone.longueur bytes: no capacity is passed, so callers bound the
// length beforehand, as LectureV1 does with MOTS_ZONE_MAX. pusOctets stays 0 unless the whole read
// succeeds. usDirect matters for the first generation only.
Statut Lit_Zone(uint16_t usLecteur, const DescripteurZone& zone, uint8_t* pucDonnees, uint16_t* pusOctets,
                uint16_t usDirect) {
  const uint32_t octets = 4u * zone.longueur;
  *pusOctets = 0;
  Statut s = TOR_OK;
  switch (generation(usLecteur)) {
    case Generation::premiere:
      if ((s = gestion_appel_V1(usLecteur)) != TOR_OK) return s;
      s = Lit_SCOT(usLecteur, zone.adresse, static_cast<uint16_t>(octets), pucDonnees, usDirect);
      break;
    case Generation::seconde: {
      if ((s = gestion_appel_V2(usLecteur)) != TOR_OK) return s;
      const LecteurV2* v2 = lecteur_v2(usLecteur);
      if (zone.adresse < v2->G_sAdrDebZTV2) return TOR_ERR_PARAM;
      s = LectureFichierEFOrbile1V2(usLecteur, CalculOffset(usLecteur, zone.adresse), static_cast<uint16_t>(octets),
                                    pucDonnees);
      break;
    }
    case Generation::aucune:
      return TOR_CARTE_NON_RECONNUE;
  }
  if (s == TOR_OK) *pusOctets = static_cast<uint16_t>(octets);
  return s;
}

// Opens a search and returns its first zone. Mode 0 takes any entry, mode 1 those of pZone's type,
// mode 2 those of its type and sub-type. The position and the rank counters are kept per reader,
// so opening a search drops the one in progress.
Statut PremiereV1(uint16_t usLecteur, uint16_t usMode, DescripteurZone* pZone) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  LecteurV1* v1 = lecteur_v1(usLecteur);
  if (v1 == nullptr) return TOR_NON_INIT;
  lecteur(usLecteur).G_sFlagRechercheV1 = 1;
  v1->G_sRangV1 = 0;
  std::memset(v1->G_sTabChainageV1, 0, sizeof v1->G_sTabChainageV1);
  v1->G_sIndRechV1 = 0;
  // Tested after the state has been reset, so a wrong mode also ends a search opened earlier.
  if (usMode > 2) {
    fermer_recherche(usLecteur);
    return TOR_ERR_PARAM;
  }
  for (uint16_t i = 0;; ++i) {
    EntreeTableMatieres e{};
    Statut s = RecupInfoPtr(usLecteur, i, &e);
    if (s == TOR_OK && e.type == TYPE_FIN_TABLE) s = TOR_FIN_TABLE_MATIERES;
    if (s != TOR_OK) {
      fermer_recherche(usLecteur);
      return s;
    }
    bool trouve = usMode == 0;
    if (usMode == 1 && e.type == pZone->type) {
      // Counts this zone under its sub-type, so that SuivanteV1 gives rank 1 to the next one of
      // the same sub-type.
      ++v1->G_sTabChainageV1[e.sous_type];
      trouve = true;
    }
    if (usMode == 2) trouve = e.type == pZone->type && e.sous_type == pZone->sous_type;
    if (trouve) {
      // Stores the index after the one returned, which is where SuivanteV1 resumes.
      v1->G_sIndRechV1 = static_cast<uint16_t>(i + 1);
      remplir(pZone, e, static_cast<uint8_t>(v1->G_sRangV1));
      return TOR_OK;
    }
  }
}

// Goes on from the position left by the previous call and skips entries whose valide is not 1. The
// caller passes the mode again, and pZone must still hold the type (and the sub-type in mode 2)
// being searched. Reaching the end or failing closes the search.
Statut SuivanteV1(uint16_t usLecteur, uint16_t usMode, DescripteurZone* pZone) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  LecteurV1* v1 = lecteur_v1(usLecteur);
  if (v1 == nullptr || lecteur(usLecteur).G_sFlagRechercheV1 != 1) return TOR_NON_INIT;
  if (usMode > 2) {
    fermer_recherche(usLecteur);
    return TOR_ERR_PARAM;
  }
  for (uint16_t i = v1->G_sIndRechV1;; ++i) {
    EntreeTableMatieres e{};
    Statut s = RecupInfoPtr(usLecteur, i, &e);
    if (s == TOR_OK && e.valide == 1 && e.type == TYPE_FIN_TABLE) s = TOR_FIN_TABLE_MATIERES;
    if (s != TOR_OK) {
      fermer_recherche(usLecteur);
      return s;
    }
    if (e.valide != 1) continue;
    uint16_t rang = 0;
    if (usMode == 0) {
      rang = v1->G_sRangV1;
    } else if (usMode == 1) {
      if (e.type != pZone->type) continue;
      // Ranks run separately for each sub-type. If PremiereV1 returned sub-type 3 with rank 0, a
      // following zone of sub-type 5 gets rank 0 and the next one of sub-type 3 gets rank 1.
      rang = v1->G_sTabChainageV1[e.sous_type]++;
    } else {
      if (e.type != pZone->type || e.sous_type != pZone->sous_type) continue;
      rang = ++v1->G_sRangV1;
    }
    v1->G_sIndRechV1 = static_cast<uint16_t>(i + 1);
    remplir(pZone, e, static_cast<uint8_t>(rang));
    return TOR_OK;
  }
}

// Finds the zone by type, sub-type and rank, reads it into the reader's buffer and delivers it in
// the form r->options asks for. A search must be open, though its position is neither used nor
// moved. The output fields of r are set only on success.
Statut LectureV1(uint16_t usLecteur, RequeteLectureV1* r) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  if (lecteur(usLecteur).G_sFlagRechercheV1 != 1) return TOR_NON_INIT;
  if (r->sortie == nullptr) return TOR_ERR_PARAM;
  DescripteurZone zone{0, r->type, r->sous_type, r->rang, 0, 0};
  uint16_t indice = 0;
  if (const Statut s = Cherche_Zone_Chaine(usLecteur, &indice, &zone); s != TOR_OK) return s;
  // Must come before Lit_Zone, which would otherwise write a length taken from the card into the
  // reader's buffer without a limit.
  if (zone.longueur > MOTS_ZONE_MAX) return TOR_NON_TROUVE;
  uint8_t* tampon = lecteur(usLecteur).G_sBufferLectureMap;
  uint16_t octets = 0;
  if (const Statut s = Lit_Zone(usLecteur, zone, tampon, &octets, 0); s != TOR_OK) return s;
  uint8_t valide = 0;
  uint16_t lg = 0;
  // Bit 0x01 unpacks by r->format; the value 2 delivers the bytes exactly as read; other values
  // deliver them with the control bits taken out.
  if ((r->options & 0x01) != 0) {
    if (const Statut s = UC_Decompactage(tampon, octets, &valide, r->format, reinterpret_cast<char*>(r->sortie), &lg,
                                         r->capacite, 0);
        s != TOR_OK)
      return s;
  } else if (r->options == 2) {
    // The stripped copy is thrown away: UC_SuppVC is called here only to learn valide, and the
    // caller receives the untouched bytes from tampon.
    uint8_t sans_controle[512];
    uint16_t lg_sans = 0;
    UC_SuppVC(tampon, octets, &valide, sans_controle, &lg_sans, sizeof sans_controle);
    if (octets > r->capacite) return TOR_NON_TROUVE;
    std::memcpy(r->sortie, tampon, octets);
    lg = octets;
  } else {
    if (const Statut s = UC_SuppVC(tampon, octets, &valide, r->sortie, &lg, r->capacite); s != TOR_OK) return s;
  }
  r->lg_sortie = lg;
  r->donnees_valides = valide;
  r->zone_validee = zone.valide;
  return TOR_OK;
}

// Gathers the card's state in stages: power-on bytes, application number, control zones, serial
// number, model. The first error stops the later card reads, while warnings add up and are joined
// to the status at the end. The bits of g->anomalies are only added here, so the caller must
// supply them cleared.
Statut GenORBILE1(uint16_t usLecteur, T_TORVAL_Gen* g) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  const EtatLecteur& l = lecteur(usLecteur);
  Statut statut = TOR_OK;
  Statut avertissements = 0;
  // The ATR bytes kept at power-on.
  if (l.G_sTabMCFCarte != 0x09) {
    trace(PRIORITE_ERREUR, "ATR, erreur (octet MCF != 0x09)");
    statut = TOR_ERR_ATR;
  } else if ((l.G_sTabMCHCarte & 0x40) == 0) {
    trace(PRIORITE_ERREUR, "ATR, erreur (bit 6 de l'octet MCH=1) : carte vierge");
    statut = TOR_CARTE_NON_RECONNUE;
  }
  if ((l.G_sTabMCHCarte & 0x10) != 0) {
    trace(PRIORITE_AVERTISSEMENT, "ATR, (warning bit 4 de l'octet MCH=0) : carte invalid\xE9" "e");
    avertissements |= TOR_AVERT_INVALIDEE;
  }
  const uint16_t me2 = l.G_sTabME2Carte;
  // Bits 0x80 and 0x40 together give one combined warning rather than the two single ones.
  if ((me2 & 0x80) != 0) {
    trace(PRIORITE_AVERTISSEMENT, "ATR, (warning bit 7 de l'octet ME2=0) : carte satur\xE9" "e");
    if ((me2 & 0x40) != 0) {
      trace(PRIORITE_AVERTISSEMENT, "ATR, (warning bit 6 de l'octet ME2=0) : carte bloqu\xE9" "e");
      avertissements |= TOR_AVERT_SATUREE_BLOQUEE;
    } else {
      avertissements |= TOR_AVERT_SATUREE;
    }
  } else if ((me2 & 0x40) != 0) {
    trace(PRIORITE_AVERTISSEMENT, "ATR, (warning bit 6 de l'octet ME2=0) : carte bloqu\xE9" "e");
    avertissements |= TOR_AVERT_BLOQUEE;
  }
  if ((me2 & 0x10) != 0) {
    trace(PRIORITE_AVERTISSEMENT, "ATR, warning (bit 4 de l'octet ME2=0) : carte avec 1 code faux");
    avertissements |= TOR_AVERT_CODE_FAUX_1;
  }
  if ((me2 & 0x20) != 0) {
    trace(PRIORITE_AVERTISSEMENT, "ATR, warning (bit 5 de l'octet ME2=0) : carte avec 2 code faux");
    avertissements |= TOR_AVERT_CODE_FAUX_2;
  }
  if ((me2 & 0x01) != 0) {
    trace(PRIORITE_ERREUR, "ATR, Erreur (bit 0 de l'octet ME2=0) : carte ayant un d\xE9" "faut");
    if (statut == TOR_OK) statut = TOR_ERR_ATR;
  }
  const char* trace_type = "INFO = Recuperation Type de carte (carte orbile, carte anomyne, carte inconnue,..)";
  if (statut == TOR_OK) {
    uint8_t protection[6] = {};
    const uint64_t appli = NumAppliSCOT(usLecteur, protection);
    // Numbers 0x3F80 to 0x3F8F pass without remark. 0x3F92 to 0x3F97 give a warning whose kind
    // depends on protection[2], 0x3FB9 gives the application warning, and the rest, such as
    // 0x3F90, is recorded as an anomaly.
    if (appli == 0x3FB9)
      avertissements |= TOR_AVERT_APPLICATION;
    else if (appli >= 0x3F92 && appli <= 0x3F97)
      avertissements |= protection[2] == 3 ? TOR_AVERT_TYPE_CARTE : TOR_AVERT_APPLICATION;
    else if (!(appli >= 0x3F80 && appli <= 0x3F8F))
      g->anomalies[0] |= ANOMALIE_APPLICATION;
  }
  // LitZoneControle accepts gaps below LONGUEUR_ZONE_CONTROLE_MAX, hence at most
  // LONGUEUR_ZONE_CONTROLE_MAX / 8 words of 4 bytes, which this buffer holds with a word to spare.
  uint8_t zone[4 * (LONGUEUR_ZONE_CONTROLE_MAX / 8) + 4];
  uint16_t octets = 0;
  if (statut == TOR_OK) {
    trace(PRIORITE_DEBUG, "INFO = cont\xF4le de la zone 51");
    EntreeTableMatieres e{};
    statut = RecupInfoPtr(usLecteur, 0, &e);
    bool conforme = false;
    // Only entry 0 is examined. If it has another type, conforme stays false and the anomaly is
    // recorded without reading the zone.
    if (statut == TOR_OK && e.type == TYPE_ZONE_51) {
      statut = LitZoneControle(usLecteur, 0, e, zone, &octets);
      if (statut == TOR_OK) statut = ControleZone51(e, zone, octets, &conforme);
    }
    if (statut == TOR_OK && !conforme) g->anomalies[0] |= ANOMALIE_ZONE_51;
  }
  if (statut == TOR_OK) {
    trace(PRIORITE_DEBUG, "INFO = cont\xF4le de la zone 52");
    uint16_t sop = 0;
    for (uint16_t i = 0; statut == TOR_OK; ++i) {
      EntreeTableMatieres e{};
      statut = RecupInfoPtr(usLecteur, i, &e);
      if (statut != TOR_OK || e.type == TYPE_FIN_TABLE) break;
      if (e.type != TYPE_SOP) continue;
      statut = LitZoneControle(usLecteur, i, e, zone, &octets);
      // Exactly one entry of this type must be both marked valid and made of valid words. None, or
      // two, is an anomaly and not an error.
      if (statut == TOR_OK && e.valide == 1 && MotsValides(zone, octets)) ++sop;
    }
    if (statut == TOR_OK && sop != 1) g->anomalies[0] |= ANOMALIE_ZONE_SOP;
  }
  if (statut == TOR_OK) statut = NumSerieSCOT(usLecteur, g->num_serie_texte, 0, 0);
  if (statut == TOR_OK) {
    UC_BufAsciiDeciTo4Hexa(g->num_serie_texte, g->num_serie);
    trace(PRIORITE_DEBUG, trace_type);
    g->modele = MODELE_INCONNU;
    EntreeTableMatieres e{};
    statut = RecupInfoPtr(usLecteur, 0, &e);
    if (statut == TOR_OK) {
      const bool vide = e.type == TYPE_FIN_TABLE;
      if (vide) g->modele = MODELE_TABLE_VIDE;
      uint8_t premiere[4] = {};
      const LecteurSCOT* s = lecteur_scot(usLecteur);
      // G_sAdrFinZT - 8 is the address of the last 4 bytes of block 0, that is of table entry 0.
      // Four FF bytes there mean nothing was written, and the model becomes MODELE_TABLE_VIDE
      // whatever the decoded entry said.
      statut = s == nullptr ? TOR_NON_INIT : LectureSCOT(usLecteur, static_cast<uint16_t>(s->G_sAdrFinZT - 8), 4, premiere);
      if (statut == TOR_OK) {
        if (premiere[0] == 0xFF && premiere[1] == 0xFF && premiere[2] == 0xFF && premiere[3] == 0xFF)
          g->modele = MODELE_TABLE_VIDE;
        else if (!vide)
          g->modele = MODELE_ORBILE1;
      }
    }
  } else {
    std::memset(g->num_serie, 0, sizeof g->num_serie);
    std::memset(g->num_serie_texte, 0, sizeof g->num_serie_texte);
    trace(PRIORITE_DEBUG, trace_type);
  }
  // The warnings are bits laid over the status, so a caller cannot simply compare the result with
  // TOR_OK to know whether the reading succeeded.
  Statut resultat = static_cast<Statut>(statut | avertissements);
  if (g->anomalies[0] != 0 || g->anomalies[1] != 0 || g->anomalies[2] != 0 || g->anomalies[3] != 0)
    resultat |= TOR_AVERT_ANOMALIE;
  return resultat;
}

// Presents a key in two steps, PresenteCleSCOT and then ValidationCleSCOT, whose status gives the
// outcome. Type 5 is handled apart, since its refusals are partly expected.
Statut CleV1(uint16_t usLecteur, uint16_t usTypeCle, const uint8_t* pucCle, uint16_t usOptions, uint8_t ucReserve) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  LecteurV1* v1 = lecteur_v1(usLecteur);
  if (v1 == nullptr) return TOR_NON_INIT;
  if (ucReserve != 0) return TOR_ERR_PARAM;
  v1->G_sVersionMasque = VersMasqueSCOT(usLecteur);
  uint8_t valeur[12] = {};
  uint16_t numero = 0;
  if (usTypeCle != 5 && pucCle == nullptr) return TOR_ERR_PARAM;
  Statut s = valeur_cle(usTypeCle, pucCle, usOptions, v1->G_sVersionMasque, &numero, valeur);
  if (s == TOR_OK) s = PresenteCleSCOT(usLecteur, numero, valeur);
  // Wipes the key from the stack before the status is examined, so the refusal path is covered as
  // well.
  thelvane::cryptographie::effacer(valeur, sizeof valeur);
  if (s != TOR_OK) return s;
  EtatLecteur& l = lecteur(usLecteur);
  if (usTypeCle != 5) {
    if (const Statut v = ValidationCleSCOT(usLecteur); v != TOR_OK) return v;
    // Keeps the stored power-on byte in step with the card: bit 0x40 is the one GenORBILE1 reports
    // as blocked, and it would otherwise stay set until the next power-on.
    if (usTypeCle == 4) l.G_sTabME2Carte = static_cast<uint16_t>(l.G_sTabME2Carte & ~0x40u);
    return TOR_OK;
  }
  Statut v = ValidationCleSCOT(usLecteur);
  // For mask 14 the validation is repeated, up to three in all. It stops early on a 0x3xx status
  // or on an error outside the 0x100 to 0x300 range. Statuses 0x100, 0x200, 0x300 in turn use all
  // three.
  if (v1->G_sVersionMasque == 14)
    for (int essai = 1; essai < 3; ++essai) {
      const bool echec_hors_etats = est_erreur_torval(v) && !(v >= 0x100 && v <= 0x300);
      if ((v & 0xFF00) == 0x300 || echec_hors_etats) break;
      v = ValidationCleSCOT(usLecteur);
    }
  // A 0x3xx status sets the blocked bit in the stored byte, so that GenORBILE1 reports it without
  // a new power-on, and is returned as it is.
  if ((v & 0xFF00) == 0x300) {
    l.G_sTabME2Carte = static_cast<uint16_t>(l.G_sTabME2Carte | 0x40u);
    return v;
  }
  // For type 5 these two statuses are accepted outcomes; for the other types they go back to the
  // caller unchanged.
  if (v == 0x100 || v == 0x200) return TOR_OK;
  return v;
}

// Chooses the method by card generation: the first signs in the chip and reads back an 8-byte
// result, the second goes through signature_v2. The length is cleared first, so an early refusal
// leaves it at 0.
Statut Signature(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usOctets, uint8_t* pucResultat,
                 uint16_t* pusLgResultat) {
  *pusLgResultat = 0;
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  switch (generation(usLecteur)) {
    case Generation::premiere: {
      // Only card types 4 to 6 are taken as able to sign.
      if (isIGEA(usLecteur) == 0) return TOR_NON_INIT;
      // A refused signature leaves the chip's last result in place: it is not a signature of these data.
      if (const Statut s = SignatureIGEA(usLecteur, usOctets, pucDonnees); s != TOR_OK) return s;
      const Statut s = ResultatSCOT(usLecteur, pucResultat);
      *pusLgResultat = 8;
      return s;
    }
    case Generation::seconde:
      return signature_v2(usLecteur, pucDonnees, usOctets, pucResultat, pusLgResultat);
    case Generation::aucune:
      return TOR_OK;
  }
  return TOR_OK;
}

// Records a card that has just been powered on. The three bytes kept here are those GenORBILE1
// examines later. The table of the previous card is reset before the new type is set, so its
// entries are not taken for the new card's.
Statut OnORBILE1(uint16_t usLecteur, uint16_t usModele, uint16_t usMCH, uint16_t usME2, uint16_t usMCF) {
  TraceMessageDebut(usLecteur, "API = ONOrbile1", PRIORITE_DEBUG);
  LecteurV1* v1 = lecteur_v1(usLecteur);
  if (v1 == nullptr || controle_num_lect(usLecteur) != TOR_OK) {
    TraceMessageFin(usLecteur, "OnOrbile1", PRIORITE_DEBUG, TOR_NON_INIT);
    return TOR_NON_INIT;
  }
  EtatLecteur& l = lecteur(usLecteur);
  l.G_sFlagRechercheV1 = 0;
  l.G_sTabMCHCarte = usMCH;
  l.G_sTabME2Carte = usME2;
  l.G_sTabMCFCarte = usMCF;
  Statut s = TOR_OK;
  if (usMCF != 0x09) {
    trace(PRIORITE_ERREUR, "ATR, erreur (octet MCF != 0x09)");
    s = TOR_ERR_ATR;
  } else {
    RazTabMat(usLecteur);
    s = AddCarteTableIndice(table_indice_v1(), usLecteur, static_cast<uint16_t>(usLecteur - 1));
    v1->G_sTabTypeCarteV1 = usModele;
  }
  // Warnings are added even to an ATR error, so the result may carry both.
  if ((usMCH & 0x10) != 0) s |= TOR_AVERT_INVALIDEE;
  if ((usME2 & 0x40) != 0) s |= TOR_AVERT_BLOQUEE;
  TraceMessageFin(usLecteur, "OnOrbile1", PRIORITE_DEBUG, s);
  return s;
}

// Undoes OnORBILE1: type, power-on bytes, index entry and table all go. The type is cleared first,
// and from then on gestion_appel_V1 refuses the reader.
Statut OffORBILE1(uint16_t usLecteur) {
  LecteurV1* v1 = lecteur_v1(usLecteur);
  if (v1 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  v1->G_sTabTypeCarteV1 = 0;
  EtatLecteur& l = lecteur(usLecteur);
  l.G_sTabMCHCarte = l.G_sTabME2Carte = l.G_sTabMCFCarte = 0;
  SuppCarteTableIndice(table_indice_v1(), usLecteur);
  RazTabMat(usLecteur);
  return TOR_OK;
}

void InitTabMatV1(uint16_t usLecteur) { RazTabMat(usLecteur); }

void typeCarteORBILE1(uint16_t* pusType) { *pusType = MODELE_ORBILE1; }

Statut gestion_appel_V1(uint16_t usLecteur) {
  const LecteurV1* v1 = lecteur_v1(usLecteur);
  return v1 != nullptr && v1->G_sTabTypeCarteV1 != 0 ? TOR_OK : TOR_NON_INIT;
}

// Narrower than gestion_appel_V1, which accepts any non-zero type: here only 1 to 6 count.
uint16_t isORBILE1(uint16_t usLecteur) {
  const LecteurV1* v1 = lecteur_v1(usLecteur);
  return v1 != nullptr && v1->G_sTabTypeCarteV1 >= 1 && v1->G_sTabTypeCarteV1 <= 6 ? 1 : 0;
}

uint16_t isIGEA(uint16_t usLecteur) {
  const LecteurV1* v1 = lecteur_v1(usLecteur);
  return v1 != nullptr && v1->G_sTabTypeCarteV1 >= 4 && v1->G_sTabTypeCarteV1 <= 6 ? 1 : 0;
}

// Clears the type alone. The index entry, the power-on bytes and the loaded table stay, unlike
// after OffORBILE1.
void OublierCarteV1(uint16_t usLecteur) {
  if (LecteurV1* v1 = lecteur_v1(usLecteur); v1 != nullptr) v1->G_sTabTypeCarteV1 = 0;
}

// Makes room for reader n and resets that reader only; those already allocated keep their state.
// Growing may move the arrays, so pointers obtained earlier from lecteur_v1 or table_indice_v1
// must be fetched again.
Statut AllouerGlobalesV1(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    EtatV1& e = etat();
    if (e.lecteurs.size() < n) e.lecteurs.resize(n);
    e.lecteurs[n - 1] = LecteurV1{};
    if (e.indices.size() < n) e.indices.resize(n, 0);
    e.indices[n - 1] = 0;
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// Clears the index table but leaves the readers' own state alone.
void InitORBILE1() {
  for (uint16_t& i : etat().indices) i = 0;
}

void FinORBILE1() {
  // clear() alone would keep the memory reserved; shrink_to_fit asks for it to be given back.
  // Afterwards lecteur_v1 and table_indice_v1 return null until AllouerGlobalesV1 is called again.
  etat().lecteurs.clear();
  etat().lecteurs.shrink_to_fit();
  etat().indices.clear();
  etat().indices.shrink_to_fit();
}

}  // namespace carte
