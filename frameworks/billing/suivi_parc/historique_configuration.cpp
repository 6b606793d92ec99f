// The configuration history: the distinct configurations the workstation used since the history
// was last sent with a batch, kept in the working directory's history file (nomFichier 4) as the
// 12-character creation date followed by the stored articles (128-byte records) back to back.
//
// In memory it is a keyed list with one-byte keys: 0 the creation date, then one article per
// entry, keyed by the number of entries at its insertion. A key has one byte, so a history of more
// than 255 articles, or an article of more than 255 records, cannot be keyed: either counts as a
// damaged history and the history starts again from the default date, as for a file that breaks
// the record rules. Every record read from the file is checked whole (128 bytes) before it is
// used, and articles are copied record by record into buffers of their exact size.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

namespace {

constexpr std::size_t T = TAILLE_ENREGISTREMENT_ARTICLE;
constexpr std::size_t LG_DATE_CREATION = 12;
constexpr std::size_t LG_DATE_DEFAUT_MAX = 20;
constexpr std::size_t LG_TEXTE_IDENT_MAX = 256;
constexpr uint16_t CARAC_TYPE_A = 1, CARAC_TYPE_B = 2;
// Bounds both the highest one-byte key and the number of records in one article. An article of 255
// records is 32640 bytes, which fits the 16-bit lengths of the list.
constexpr std::size_t CLES_MAX = 255;

// The length is stored on 16 bits, so the caller must keep it within that range, as ajouteConfig
// checks. An empty value points to a static byte, so the element never carries a null data
// pointer.
Statut inserer_octets(ListeElement** liste, uint8_t cle, const uint8_t* octets, std::size_t lg) {
  DataElement c{1, &cle};
  static uint8_t vide = 0;
  DataElement v{static_cast<uint16_t>(lg), lg != 0 ? const_cast<uint8_t*>(octets) : &vide};
  ObjetElement o;
  o.pCle = &c;
  o.pValeur = &v;
  return usAjouterElement(liste, &o);
}

uint16_t nombre_entrees(ListeElement** liste) {
  uint16_t n = 0;
  usCompteElement(liste, &n);
  return n;
}

// The value of article id 0xA1 followed by that of 0xA0, each at most 256 characters.
std::string texte_identification(const uint8_t* article, uint16_t lg) {
  // An identifier the article lacks adds nothing, so the text is empty only when both are missing
  // or empty. ajouteConfig relies on that to recognise an article stored without reader
  // identification.
  std::string t;
  for (uint8_t id : {ID_IDENTIFICATION2_LECTEUR, ID_IDENTIFICATION1_LECTEUR}) {
    const uint8_t* v = nullptr;
    uint16_t n = 0;
    if (usGetComposantByID(article, lg, id, &v, &n) == KOB_OK)
      t.append(reinterpret_cast<const char*>(v), std::min<std::size_t>(n, LG_TEXTE_IDENT_MAX));
  }
  return t;
}

// A history holding only the default creation date.
void reinitialiser(ListeElement** historique) {
  // The list is emptied first so that the date is again entry 0 and the next article is counted
  // from 1.
  usSupprimerTous(historique);
  usAjoutDateCreationInit(historique);
}

}  // namespace

// Gives '\0' when the identifier has no character; lire_historique tests for it so that a record
// starting with a zero byte is not taken for a known type.
char caractere_enregistrement(uint16_t usId) {
  const char* t = nullptr;
  return usGetSSPCaracIdentifiant(usId, &t) == KOB_OK && t != nullptr ? t[0] : '\0';
}

Statut ajouteTypeB2DRE(ListeElement** ppListe, uint8_t ucCle, const uint8_t* pucOctets, std::size_t szLongueur) {
  return inserer_octets(ppListe, ucCle, pucOctets, szLongueur);
}

Statut usAjoutDateCreationInit(ListeElement** ppHistorique) {
  KOB_GARDE();
  // One second past midnight on 1 January 1990, local time. The -1 in tm_isdst lets mktime decide
  // on daylight saving, and mktime also completes the fields strftime may need.
  std::tm t{};
  t.tm_year = 90;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 1;
  t.tm_isdst = -1;
  if (std::mktime(&t) == static_cast<std::time_t>(-1)) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "Erreur mktime");
    return KOB_NON_TROUVE;
  }
  const char* format = nullptr;
  char date[LG_DATE_DEFAUT_MAX + 1] = {};
  std::size_t lg = 0;
  // Without a format, or when the text does not fit in 20 characters, the length stays 0 and the
  // date entry is inserted empty.
  if (usGetSSPValeur(VALEUR_FORMAT_DATE_HISTORIQUE, &format) == KOB_OK && format != nullptr)
    lg = std::strftime(date, sizeof date, format, &t);
  return inserer_octets(ppHistorique, 0, reinterpret_cast<const uint8_t*>(date), lg);
}

// An article that existeConfig does not find is appended. One that it finds is either left alone
// or removed and inserted again, depending on which of the two says more or is more recent.
Statut ajouteConfig(ListeElement** ppHistorique, const uint8_t* pucArticle, std::size_t szLongueur) {
  KOB_GARDE();
  if (ppHistorique == nullptr || pucArticle == nullptr || szLongueur == 0 || szLongueur > UINT16_MAX)
    return KOB_NON_TROUVE;
  const auto lg = static_cast<uint16_t>(szLongueur);
  ListeElement* stocke = nullptr;
  if (existeConfig(ppHistorique, pucArticle, lg, &stocke) && stocke != nullptr) {
    const DataElement* ancien = stocke->pObjet->pValeur;
    bool remplacer = false;
    const std::string texte_ancien = texte_identification(ancien->pucDonnees, ancien->usLongueur);
    const std::string texte_nouveau = texte_identification(pucArticle, lg);
    // A stored article without identification gives way to one that has at least 2 characters of
    // it, whatever their generation dates.
    if (texte_nouveau.size() >= 2 && texte_ancien.empty()) {
      remplacer = true;
    } else {
      const uint8_t *d_ancien = nullptr, *d_nouveau = nullptr;
      uint16_t l_ancien = 0, l_nouveau = 0;
      if (usGetComposant(ancien->pucDonnees, ancien->usLongueur, COMPOSANT_DATE_GENERATION, &d_ancien, &l_ancien) ==
              KOB_OK &&
          usGetComposant(pucArticle, lg, COMPOSANT_DATE_GENERATION, &d_nouveau, &l_nouveau) == KOB_OK) {
        const std::size_t n = std::min(l_ancien, l_nouveau);
        // Compares the dates as bytes over the shorter length. Only a strictly later date
        // replaces: 20260102 takes the place of 20260101, while equal dates keep the stored
        // article.
        remplacer = std::memcmp(d_ancien, d_nouveau, n) < 0;
      }
    }
    if (!remplacer) return KOB_OK;
    usSupprimerElement(ppHistorique, stocke->pObjet->pCle);
  }
  // The date entry counts too: with the date alone n is 1 and the first article gets key 1. At n =
  // 256 no one-byte key is left, so the history is reset and the article at hand is not added, yet
  // the result is KOB_OK.
  const uint16_t n = nombre_entrees(ppHistorique);
  if (n > CLES_MAX) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "historique de %u entrees endommage : reinitialise", n);
    reinitialiser(ppHistorique);
    return KOB_OK;
  }
  return inserer_octets(ppHistorique, static_cast<uint8_t>(n), pucArticle, szLongueur);
}

Statut usAjouteNouvelleConfig(ListeElement** ppHistorique, const std::vector<Enregistrement128>* pConfig,
                              const uint8_t* pucExtraction, std::size_t szLgExtraction) {
  KOB_GARDE();
  if (pConfig == nullptr || pConfig->empty()) return KOB_OK;
  // Works on a copy, since the extraction data may change the last record or add one, and the
  // caller's records must stay as they are.
  std::vector<Enregistrement128> enregistrements = *pConfig;
  if (pucExtraction != nullptr && szLgExtraction != 0) {
    Enregistrement128& dernier = enregistrements.back();
    // Items start at 3 in a type A record, after the type and the two CRC bytes, and at 1
    // otherwise. The walk steps over identifier, length and value until a zero identifier: an item
    // of 5 bytes at 3 leads to 10.
    std::size_t p = dernier[0] == static_cast<uint8_t>(caractere_enregistrement(CARAC_TYPE_A)) ? 3 : 1;
    while (p < T && dernier[p] != 0) p += 2u + (p + 1 < T ? dernier[p + 1] : 0);
    // With the items ending at 100, 28 bytes are free: 28 bytes of extraction data fit exactly,
    // while 30 go whole into a new type B record, which takes up to 127. The data is never split
    // between records.
    const std::size_t place = p < T ? T - p : 0;
    if (place >= szLgExtraction) {
      std::memcpy(dernier.data() + p, pucExtraction, szLgExtraction);
    } else if (1 + szLgExtraction <= T) {
      Enregistrement128 nouveau{};
      nouveau[0] = static_cast<uint8_t>(caractere_enregistrement(CARAC_TYPE_B));
      std::memcpy(nouveau.data() + 1, pucExtraction, szLgExtraction);
      enregistrements.push_back(nouveau);
    } else {
      tracer(MODULE_PARC, NIVEAU_ERREUR, "donnees d'extraction de %zu octets : non ajoutees", szLgExtraction);
    }
  }
  // Checked after the extraction data, which may have added a record.
  if (enregistrements.size() > CLES_MAX) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "article de %zu enregistrements : non retenu", enregistrements.size());
    return KOB_ERR_HISTORIQUE_ENDOMMAGE;
  }
  std::vector<uint8_t> article(enregistrements.size() * T);
  for (std::size_t i = 0; i < enregistrements.size(); ++i) std::memcpy(&article[i * T], enregistrements[i].data(), T);
  uint16_t crc = 0;
  // Computed last, over the final content, because the extraction data changes the bytes it
  // covers.
  usSSPCalculerCRC16(article.data() + 3, article.size() - 3, &crc);
  article[1] = static_cast<uint8_t>(crc & 0xFF);
  article[2] = static_cast<uint8_t>(crc >> 8);
  return ajouteConfig(ppHistorique, article.data(), article.size());
}

// Rebuilds the list from the file's bytes. Records are gathered in `courant` from one type A
// record to the next, and each complete article goes through usAjouteNouvelleConfig, which
// recomputes its CRC. Damage does not surface as an error: the list is reset and KOB_OK returned.
Statut lire_historique(ListeElement** ppHistorique, const uint8_t* pucOctets, std::size_t szLongueur) {
  KOB_GARDE();
  if (ppHistorique == nullptr) return KOB_NON_TROUVE;
  if (pucOctets == nullptr || szLongueur < LG_DATE_CREATION) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Ajout date creatino");
    return usAjoutDateCreationInit(ppHistorique);
  }
  // Inserted before any article, as article keys are taken from the number of entries.
  inserer_octets(ppHistorique, 0, pucOctets, LG_DATE_CREATION);
  const uint8_t type_a = static_cast<uint8_t>(caractere_enregistrement(CARAC_TYPE_A));
  const uint8_t type_b = static_cast<uint8_t>(caractere_enregistrement(CARAC_TYPE_B));
  std::vector<Enregistrement128> courant;
  // A file of 268 bytes holds the date and 2 records; one of 300 leaves 32 bytes over and is
  // damaged.
  bool erreur = (szLongueur - LG_DATE_CREATION) % T != 0;
  const std::size_t nombre = (szLongueur - LG_DATE_CREATION) / T;
  for (std::size_t i = 0; i < nombre && !erreur; ++i) {
    Enregistrement128 r;
    std::memcpy(r.data(), pucOctets + LG_DATE_CREATION + i * T, T);
    const bool dernier = i + 1 == nombre;
    if (r[0] == type_a && type_a != 0) {
      // A type A record closes the article before it. For the first one `courant` is still empty,
      // and the call adds nothing.
      erreur = usAjouteNouvelleConfig(ppHistorique, &courant, nullptr, 0) != KOB_OK;
      courant.assign(1, r);
    } else if (r[0] == type_b && type_b != 0 && !courant.empty()) {
      courant.push_back(r);
      // Stops as soon as the article is too long to keep, rather than gathering the rest of the
      // file.
      erreur = courant.size() > CLES_MAX;
    } else if (!(dernier && r[0] != type_b)) {
      // A record of neither type is tolerated, and ignored, only in last place. A type B record
      // with no type A before it is damage wherever it stands.
      erreur = true;
    }
  }
  // No type A record follows the last article, so it is added here.
  if (!erreur) erreur = usAjouteNouvelleConfig(ppHistorique, &courant, nullptr, 0) != KOB_OK;
  if (!erreur) erreur = nombre_entrees(ppHistorique) > CLES_MAX + 1;
  if (erreur) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "historique de configuration endommage : reinitialise");
    reinitialiser(ppHistorique);
  }
  return KOB_OK;
}

Statut usChargeHistoConfig(ListeElement** ppHistorique) {
  KOB_GARDE();
  const char* nom = nullptr;
  char* chemin = nullptr;
  // The handle is published in the shared state only once the file is open and locked. It is not
  // closed here, even when the history proves damaged, so the lock outlasts this call.
  FILE*& fichier = etat_parc().pvFichier;
  if (usGetNomFichier(NUMERO_FICHIER_HISTORIQUE, &nom) != KOB_OK ||
      usConstruireChemin(etat_initialisation().pcRepertoireTravail, nom, &chemin) != KOB_OK) {
    return usAjoutDateCreationInit(ppHistorique);
  }
  tracer(MODULE_PARC, NIVEAU_DEBUG, "Verrouillage fichier adm");
  const EtatKOB& k = etat_kob();
  FILE* f = nullptr;
  const Statut s = usKOB_OuvrirVerrouillerFichier(chemin, "rwb", &f, k.usTempoAccesFichier, k.usRepetAccesFichier);
  liberer(chemin);
  if (s != KOB_OK || f == nullptr) return usAjoutDateCreationInit(ppHistorique);
  fichier = f;
  uint64_t longueur = 0;
  std::vector<uint8_t> octets;
  // A file shorter than the date leaves `octets` empty, which lire_historique turns into the
  // default date.
  if (usKOB_LongueurFichierVerrouille(f, &longueur) == KOB_OK && longueur >= LG_DATE_CREATION) {
    octets.resize(longueur);
    // A short read counts as a failure, so that a truncated history is not taken for a whole one.
    uint64_t lu = longueur;
    if (usKOB_PositionnerFichier(f, 0, SEEK_SET) != KOB_OK ||
        usKOB_LireBufferFichierVerrouille(f, octets.data(), &lu) != KOB_OK || lu != longueur)
      octets.clear();
    // The 13 zero bytes leave 1 byte after the date, not a multiple of 128, which sends
    // lire_historique down its damaged path.
    if (octets.empty()) {
      // A read that fails is a damaged history.
      octets.assign(LG_DATE_CREATION + 1, 0);
    }
  }
  return lire_historique(ppHistorique, octets.data(), octets.size());
}

}  // namespace kob
