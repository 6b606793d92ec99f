// The selection of the bytes to cipher (chiffrement.h): key row after key row of table 610, each
// record of the part is matched against the key's B2 types (611, the first that fits) and the
// type's fields (612) are taken in order. Every field is checked to lie inside its record before
// a byte of it is read; the zone grows with what is selected, whatever the tables hold. Only the
// lengths and a digest of each key's slice are traced, never its bytes: they are the clear
// fields the cipher protects.
#include <cstring>

#include "cadre_kob.h"
#include "chiffrement.h"
#include "enregistrements_b2.h"
#include "services_attendus.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;

constexpr RecherchesChiffrement RECHERCHES_TABLES{
    &usGTGETCHIFFactCle,     &usGTGETCHIFFactTypeB2,   &usGTGETCHIFFactChpB2,
    &usGTGETCHIFCertMajPCSC, &usGTGETCHIFFicatMajPCSC, &usGTGETCHIFCertMajTL,
    &usGTGETCHIFFicatMajTL};
const RecherchesChiffrement* recherches_en_place = &RECHERCHES_TABLES;

// One key row as the selection reads it; the outputs of a row that does not apply stay as set
// here (no types, not conditional).
struct LigneCle {
  uint8_t num = 0;
  uint16_t nb_types = 0;
  uint8_t conditionnel = 0;
  uint8_t version = 0;
  char textes[3][TAILLE_TEXTE_CLE] = {};
  uint16_t bit = 0;
  uint8_t complement = 0;
};

Statut lire_ligne(uint16_t rang, uint8_t type, const uint8_t* facture, uint64_t lg, LigneCle& l) {
  l = LigneCle{};
  return recherches_chiffrement().fact_cle(rang, type, &l.num, &l.nb_types, &l.conditionnel,
                                           &l.version, l.textes[0], l.textes[1], l.textes[2],
                                           &l.bit, &l.complement, const_cast<uint8_t*>(facture), lg);
}

void copier_nom(char (&destination)[LG_NOM_CERTIFICAT], const char* source) {
  std::strncpy(destination, source, LG_NOM_CERTIFICAT - 1);
  destination[LG_NOM_CERTIFICAT - 1] = 0;
}

// A table lookup inside the key's own counts that finds no row: the tables do not hold together.
Statut echec_recherche(Statut s) { return s == KOB_RIEN_A_CHIFFRER ? KOB_ERR_ZONE : s; }

// The fields of one key row over the records of the part.
Statut selectionner(const uint8_t* facture, uint64_t lg, const LigneCle& l, ContexteChiffrement& c) {
  for (uint64_t r = 0; r + LG_B2 <= lg; r += LG_B2) {
    const uint8_t* enr = facture + r;
    for (uint16_t j = 1; j <= l.nb_types; ++j) {
      uint16_t type = 0;
      uint8_t nb_champs = 0;
      Statut s = recherches_chiffrement().fact_type_b2(j, &type, &nb_champs);
      if (s != KOB_OK) return echec_recherche(s);
      uint8_t id[2];
      std::memcpy(id, &type, 2);
      if (id[0] != enr[0] || id[1] != enr[POS_COMPLEMENT_B2]) continue;
      for (uint16_t i = 1; i <= nb_champs; ++i) {
        uint8_t pos = 0, lg_champ = 0;
        if ((s = recherches_chiffrement().fact_chp_b2(i, &pos, &lg_champ)) != KOB_OK)
          return echec_recherche(s);
        if (uint64_t{pos} + lg_champ > LG_B2) {
          tracer(MODULE, NIVEAU_ERREUR, "ERREUR : champ a chiffrer hors de l'enregistrement (%u, %u)", pos,
                 lg_champ);
          return KOB_ERR_ZONE;
        }
        c.zone.insert(c.zone.end(), enr + pos, enr + pos + lg_champ);
        c.portions.push_back({r + pos, lg_champ});
      }
      break;
    }
  }
  return KOB_OK;
}

Statut nouvelle_cle(ContexteChiffrement& c, CleChiffrement*& cle) {
  if (c.usNbCles >= NB_CLES_MAX) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : plus de %u cles de chiffrement", NB_CLES_MAX);
    return KOB_ERR_ZONE;
  }
  cle = &c.tCles[c.usNbCles++];
  *cle = CleChiffrement{};
  return KOB_OK;
}

}  // namespace

const RecherchesChiffrement& recherches_chiffrement() { return *recherches_en_place; }

namespace essai {
void remplacer_recherches_chiffrement(const RecherchesChiffrement* recherches) {
  recherches_en_place = recherches != nullptr ? recherches : &RECHERCHES_TABLES;
}
}  // namespace essai

Statut usCHIFMEFZoneAChif(const uint8_t* pucFacture, uint64_t ulLg, uint8_t ucTypePartie,
                          uint8_t ucConditionnel, ContexteChiffrement& contexte) {
  contexte = ContexteChiffrement{};
  if (pucFacture == nullptr || ulLg == 0) return KOB_ERR_ARGUMENT;
  LigneCle l;
  uint16_t rang = 1;
  Statut s = lire_ligne(rang, ucTypePartie, pucFacture, ulLg, l);
  if (s != KOB_OK) return s == KOB_RIEN_A_CHIFFRER ? KOB_ERR_ZONE : s;
  for (;;) {
    CleChiffrement* cle = nullptr;
    if ((s = nouvelle_cle(contexte, cle)) != KOB_OK) return s;
    const std::size_t debut = contexte.zone.size();
    if ((s = selectionner(pucFacture, ulLg, l, contexte)) != KOB_OK) return s;
    cle->ucNumCle = l.num;
    cle->usLgZone = static_cast<uint16_t>(contexte.zone.size() - debut);
    if (contexte.zone.size() - debut > 0xFFFF) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : plus de 65535 octets a chiffrer pour une cle");
      return KOB_ERR_ZONE;
    }
    cle->ucVersion = l.version;
    for (int e = 0; e < 3; ++e) copier_nom(cle->acCertificat[e], l.textes[e]);
    cle->usBitAvertissement = l.bit;
    cle->ucComplement = l.complement;
    // The slice's digest is for the trace only: not computed when nothing is traced.
    if (trace_active()) {
      uint8_t condensat[32] = {};
      SHA256_Condensat(contexte.zone.data() + debut, cle->usLgZone, condensat);
      tracer(MODULE, NIVEAU_DEBUG, "cle = %u : %u octets a chiffrer, SHA-256 %02X%02X%02X%02X...", cle->ucNumCle,
             cle->usLgZone, condensat[0], condensat[1], condensat[2], condensat[3]);
    }

    s = lire_ligne(++rang, ucTypePartie, pucFacture, ulLg, l);
    if (s == KOB_OK && ucConditionnel == 0 && l.conditionnel == 1) {
      // A conditional key of a part that does not use them: recorded with nothing to cipher.
      if ((s = nouvelle_cle(contexte, cle)) != KOB_OK) return s;
      cle->ucNumCle = l.num;
      cle->ucVersion = l.version;
      copier_nom(cle->acCertificat[0], l.textes[0]);
      cle->usBitAvertissement = l.bit;
      s = lire_ligne(++rang, ucTypePartie, pucFacture, ulLg, l);
    }
    if (s == KOB_RIEN_A_CHIFFRER) {
      tracer(MODULE, NIVEAU_DEBUG, "Fin de la table des cles de chiffrement");
      return KOB_OK;
    }
    if (s != KOB_OK) return s;
  }
}

Statut usCHIFMajFact(uint8_t* pucFacture, uint64_t ulLg, const ContexteChiffrement& contexte,
                     const std::vector<uint8_t>& zone, uint8_t ucMode) {
  if (pucFacture == nullptr) return KOB_ERR_ARGUMENT;
  std::size_t lu = 0;
  for (const PortionChiffree& p : contexte.portions) {
    if (p.ucLongueur == 0) continue;
    if (p.ulPosition + p.ucLongueur > ulLg) return KOB_ERR_ZONE;
    if (ucMode == MAJ_BLANCS) {
      std::memset(pucFacture + p.ulPosition, ' ', p.ucLongueur);
    } else {
      if (lu + p.ucLongueur > zone.size()) return KOB_ERR_ZONE;
      std::memcpy(pucFacture + p.ulPosition, zone.data() + lu, p.ucLongueur);
      lu += p.ucLongueur;
    }
  }
  return KOB_OK;
}

}  // namespace kob
