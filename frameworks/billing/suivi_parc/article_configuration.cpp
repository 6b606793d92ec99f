// The configuration article: the component list, the caller's items and the generation date as
// a run of 128-byte records (layout in suivi_parc.h), protected by the fleet-tracking CRC-16.
//
// An item is placed in the current record only when the position just after it still lies in
// that record, so the last byte of every record stays 0 and no item spans two records. A value
// too long for any record (more than 124 bytes after an id and a length, 122 in the first record)
// is left out with a trace rather than written past a record: version files may hold values of
// up to 240 bytes. Reading an item out of an article checks every length against the article's
// own before a byte of it is taken.
#include <cstring>
#include <ctime>
#include <vector>

#include "cadre_kob.h"
#include "facturation/liste_clefs.h"
#include "portabilite.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

namespace {

constexpr std::size_t T = TAILLE_ENREGISTREMENT_ARTICLE;
constexpr std::size_t LG_DATE_MAX = 24;
constexpr uint16_t CARAC_TYPE_A = 1, CARAC_TYPE_B = 2, VALEUR_FORMAT_DATE = 1;

// The article being built: the write position and the type B character of new records.
struct Article {
  std::vector<uint8_t> octets;
  std::size_t p = 3;
  char type_b = 0;

  // An item of `lg` value bytes fits in one record at all: from byte 1 of a type B record, its
  // id and length and value must end before the record's last byte.
  static bool loge(std::size_t lg) { return 1 + 2 + lg < T; }

  // Moves to the next record when the item would not end inside the current one.
  void placer(std::size_t lg) {
    if (p / T < (p + 2 + lg) / T) {
      p = (p / T + 1) * T + 1;
      if (octets.size() < p) octets.resize(((p / T) + 1) * T, 0);
      octets[p - 1] = static_cast<uint8_t>(type_b);
    }
  }

  void ecrire(uint8_t id, const uint8_t* valeur, std::size_t lg) {
    if (octets.size() < p + 2 + lg + 1) octets.resize(((p + 2 + lg) / T + 1) * T, 0);
    octets[p] = id;
    octets[p + 1] = static_cast<uint8_t>(lg);
    if (lg != 0) std::memcpy(&octets[p + 2], valeur, lg);
    p += 2 + lg;
  }
};

uint8_t id_de_cle(const DataElement* cle) {
  unsigned valeur = 0;
  if (cle != nullptr)
    for (uint16_t i = 0; i < cle->usLongueur; ++i) valeur = valeur * 10 + (cle->pucDonnees[i] - '0');
  return static_cast<uint8_t>(valeur);
}

}  // namespace

Statut usSSPCalculerCRC16(const uint8_t* pucOctets, std::size_t szLongueur, uint16_t* pusCRC) {
  uint32_t r = 0;
  for (std::size_t i = 0; pucOctets != nullptr && i < szLongueur; ++i) {
    uint32_t v = (static_cast<uint32_t>(pucOctets[i]) << 16) | r;
    for (int k = 0; k < 8; ++k) v = (v & 1) != 0 ? (v >> 1) ^ 0x8408 : v >> 1;
    r = v & 0xFFFF;
  }
  if (pusCRC != nullptr) *pusCRC = static_cast<uint16_t>(((r & 0xFF) << 8) | (r >> 8));
  return KOB_OK;
}

Statut usConstruireTypeAB(ListeElement** ppListe, const uint8_t* pucItems, uint32_t ulLgItems,
                          uint8_t** ppucArticle, uint32_t* pulLgArticle, uint8_t* pucIdentPoste) {
  KOB_GARDE();
  uint8_t drapeaux = 0;
  if (pucIdentPoste != nullptr) *pucIdentPoste = 0;
  uint16_t id_identifiant = 0, id_identite = 0;
  const bool a_identifiant = usGetIdxTypeComposant(COMPOSANT_IDENTIFIANT_POSTE, &id_identifiant) == KOB_OK;
  const bool a_identite = usGetIdxTypeComposant(COMPOSANT_IDENTITE_POSTE, &id_identite) == KOB_OK;
  if (ppListe == nullptr || *ppListe == nullptr) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "liste-premier==NULL usResultat = 0x%04x", KOB_NON_TROUVE);
    return KOB_NON_TROUVE;
  }
  if (ppucArticle == nullptr || pulLgArticle == nullptr) return KOB_ERR_ARGUMENT;

  char date[LG_DATE_MAX + 1] = {};
  std::size_t lg_date = 0;
  if (const char* format = nullptr; usGetSSPValeur(VALEUR_FORMAT_DATE, &format) == KOB_OK && format != nullptr) {
    std::size_t capacite = sizeof date;
    lg_date = donneDateHeure(date, &capacite, format);
  }

  Article a;
  a.octets.assign(T, 0);
  Statut resultat = KOB_OK;
  const char *carac_a = nullptr, *carac_b = nullptr;
  if (usGetSSPCaracIdentifiant(CARAC_TYPE_A, &carac_a) != KOB_OK || carac_a == nullptr ||
      usGetSSPCaracIdentifiant(CARAC_TYPE_B, &carac_b) != KOB_OK || carac_b == nullptr) {
    resultat = KOB_NON_TROUVE;
  } else {
    a.octets[0] = static_cast<uint8_t>(carac_a[0]);
    a.type_b = carac_b[0];
    for (const ListeElement* e = *ppListe; e != nullptr; e = e->pSuivant) {
      if (e->pObjet == nullptr || e->pObjet->pValeur == nullptr) continue;
      const DataElement* v = e->pObjet->pValeur;
      const uint8_t id = id_de_cle(e->pObjet->pCle);
      if (!Article::loge(v->usLongueur)) {
        tracer(MODULE_PARC, NIVEAU_ERREUR,
               "composant %u de %u octets trop long pour un enregistrement : non transmis", id,
               v->usLongueur);
        continue;
      }
      if (a_identifiant && id == static_cast<uint8_t>(id_identifiant)) drapeaux |= IDENT_POSTE_IDENTIFIANT;
      if (a_identite && id == static_cast<uint8_t>(id_identite)) drapeaux |= IDENT_POSTE_IDENTITE;
      a.placer(v->usLongueur);
      a.ecrire(id, v->pucDonnees, v->usLongueur);
    }
  }
  for (uint32_t o = 0; pucItems != nullptr && o + 2 <= ulLgItems;) {
    const uint8_t lg = pucItems[o + 1];
    if (o + 2u + lg > ulLgItems) {
      tracer(MODULE_PARC, NIVEAU_ERREUR, "article de l'appelant tronque a l'octet %u", o);
      break;
    }
    if (Article::loge(lg)) {
      a.placer(lg);
      a.ecrire(pucItems[o], pucItems + o + 2, lg);
    } else {
      tracer(MODULE_PARC, NIVEAU_ERREUR, "article %u de %u octets trop long : non transmis",
             pucItems[o], lg);
    }
    o += 2u + lg;
  }
  uint16_t id_date = 0;
  if (usGetIdxTypeComposant(COMPOSANT_DATE_GENERATION, &id_date) != KOB_OK) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "impossible de lire le composant SSP_DATEGENERATION.");
    id_date = 0;
  }
  a.placer(lg_date);
  a.ecrire(static_cast<uint8_t>(id_date), reinterpret_cast<const uint8_t*>(date), lg_date);

  const std::size_t longueur = (a.p + T - 1) / T * T;
  a.octets.resize(longueur, 0);
  uint16_t crc = 0;
  usSSPCalculerCRC16(a.octets.data() + 3, longueur - 3, &crc);
  // The word with its bytes exchanged, stored least significant byte first: the register's high
  // byte at byte 1.
  a.octets[1] = static_cast<uint8_t>(crc & 0xFF);
  a.octets[2] = static_cast<uint8_t>(crc >> 8);
  auto* copie = static_cast<uint8_t*>(allouer(longueur));
  if (copie == nullptr) return KOB_ERR_MEMOIRE;
  std::memcpy(copie, a.octets.data(), longueur);
  *ppucArticle = copie;
  *pulLgArticle = static_cast<uint32_t>(longueur);
  if (pucIdentPoste != nullptr) *pucIdentPoste = drapeaux;
  return resultat;
}

bool bEgalDataKOB(const uint8_t* a, std::size_t lg_a, const uint8_t* b, std::size_t lg_b) {
  return a != nullptr && b != nullptr && lg_a == lg_b && std::memcmp(a, b, lg_a) == 0;
}

Statut usGetComposantByID(const uint8_t* pucArticle, uint16_t usLgArticle, uint8_t ucId,
                          const uint8_t** ppucValeur, uint16_t* pusLgValeur) {
  KOB_GARDE();
  if (pucArticle == nullptr || usLgArticle < 4 || ucId == 0) return KOB_NON_TROUVE;
  std::size_t p = 3;
  while (p < usLgArticle) {
    if (pucArticle[p] == 0) {
      p = (p / T + 1) * T + 1;
      continue;
    }
    if (p + 1 >= usLgArticle) break;
    const std::size_t lg = pucArticle[p + 1];
    if (p + 2 + lg > usLgArticle) break;
    if (pucArticle[p] == ucId) {
      if (ppucValeur != nullptr) *ppucValeur = pucArticle + p + 2;
      if (pusLgValeur != nullptr) *pusLgValeur = static_cast<uint16_t>(lg);
      return KOB_OK;
    }
    p += 2 + lg;
  }
  return KOB_NON_TROUVE;
}

Statut usGetComposant(const uint8_t* pucArticle, uint16_t usLgArticle, uint16_t usType,
                      const uint8_t** ppucValeur, uint16_t* pusLgValeur) {
  KOB_GARDE();
  uint16_t id = 0;
  if (usGetIdxTypeComposant(usType, &id) != KOB_OK) return KOB_NON_TROUVE;
  return usGetComposantByID(pucArticle, usLgArticle, static_cast<uint8_t>(id), ppucValeur,
                            pusLgValeur);
}

bool typeComposantEgaux(const uint8_t* pucArticle1, uint16_t usLg1, const uint8_t* pucArticle2,
                        uint16_t usLg2, uint16_t usType) {
  const uint8_t *v1 = nullptr, *v2 = nullptr;
  uint16_t l1 = 0, l2 = 0;
  const bool a1 = usGetComposant(pucArticle1, usLg1, usType, &v1, &l1) == KOB_OK;
  const bool a2 = usGetComposant(pucArticle2, usLg2, usType, &v2, &l2) == KOB_OK;
  if (!a1 && !a2) return true;
  if (a1 != a2) return false;
  return l1 == l2 && (l1 == 0 || std::memcmp(v1, v2, l1) == 0);
}

bool existeConfig(ListeElement** ppHistorique, const uint8_t* pucArticle, uint16_t usLgArticle,
                  ListeElement** ppTrouve) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK || ppHistorique == nullptr ||
      *ppHistorique == nullptr)
    return false;
  uint16_t nombre = 0;
  uint16_t* types = nullptr;
  if (getIdxTypeComposantClef(&nombre, &types) != KOB_OK) return false;
  bool trouve = false;
  for (ListeElement* e = (*ppHistorique)->pSuivant; e != nullptr && !trouve; e = e->pSuivant) {
    const DataElement* v = e->pObjet != nullptr ? e->pObjet->pValeur : nullptr;
    if (v == nullptr) continue;
    bool egal = true;
    for (uint16_t i = 0; i < nombre && egal; ++i)
      egal = typeComposantEgaux(v->pucDonnees, v->usLongueur, pucArticle, usLgArticle, types[i]);
    if (egal) {
      trouve = true;
      if (ppTrouve != nullptr) *ppTrouve = e;
    }
  }
  liberer(types);
  return trouve;
}

}  // namespace kob
