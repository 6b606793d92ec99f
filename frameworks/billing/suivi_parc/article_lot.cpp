// The batch side of fleet tracking: the configuration articles that the invoices of a batch carry
// (type A and type B records of the batch group) are taken out of the batch and merged into the
// configuration history; once the delay of the flux has run out since the history was started,
// the whole history goes into the batch once, and the history is emptied after the batch is
// produced. After an invoice, the workstation identity leaves the component list once sent.
//
// The batch zone is walked group by group through the zone codec, every coded length checked
// against the group and the zone that hold it. Groups after the batch group are copied unchanged,
// as suppressionTypesAB does, so that both paths give the caller the same groups.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec/codec_zone.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "tables/tables_reference.h"

namespace kob {

namespace {

constexpr std::size_t T = TAILLE_ENREGISTREMENT_ARTICLE;
constexpr std::size_t LG_DATE_MAX = 24;
constexpr std::size_t LG_DATE_CREATION = 12;
constexpr uint16_t CARAC_TYPE_A = 1, CARAC_TYPE_B = 2;
constexpr std::size_t ENREGISTREMENTS_MAX = 255;

// The field of a batch or invoice group that holds its B2 records.
// (the invoice groups 150 and 160 hold them in field 2, the batch groups in field 1).
uint8_t champ_enregistrements(uint16_t groupe) { return groupe == 150 || groupe == 160 ? 2 : 1; }

// A coded length at the offset, and where its data start; false past the limit.
bool lire_longueur(ZData z, uint64_t position, uint64_t limite, uint64_t* longueur, uint64_t* debut) {
  uint8_t octets = 0;
  if (position >= limite || usMANRechercheLgEtNbOctetsDejaCodes(z, {position, 0}, longueur, &octets) != KOB_OK)
    return false;
  *debut = position + (octets == 0 ? 1 : octets);
  return *debut <= limite && *longueur <= limite - *debut;
}

struct Sortie {
  uint8_t* bloc = nullptr;
  uint64_t capacite = 0;
  PositionZData fin{}, groupe{}, champ{};
  ZData z() { return ZData{1, &bloc, &capacite}; }
};

Statut copier(Sortie& s, const uint8_t* octets, uint64_t n) {
  if (n == 0) return KOB_OK;
  return usMANCopieSegmentDansDataOut(s.z(), &s.fin.szPosDansMatrice, &s.fin.usIndiceMatrice, octets, n);
}

// The records of the batch group's records field: type A and B records go to the history (or
// nowhere), the others to the output.
struct ExtractionTypeAB {
  ListeElement** historique = nullptr;  // null: the records are only removed
  const std::vector<uint8_t>* extraction = nullptr;
  uint8_t type_a = 0, type_b = 0;
  std::vector<Enregistrement128> courant;
  bool ouvert = false;

  void terminer() {
    if (ouvert && historique != nullptr)
      usAjouteNouvelleConfig(historique, &courant, extraction->empty() ? nullptr : extraction->data(),
                             extraction->size());
    courant.clear();
    ouvert = false;
  }

  // The records kept for the output, in order.
  std::vector<uint8_t> filtrer(const uint8_t* donnees, uint64_t lg) {
    std::vector<uint8_t> garde;
    const uint64_t premier = std::min<uint64_t>(T, lg);
    garde.insert(garde.end(), donnees, donnees + premier);
    for (uint64_t o = premier; o < lg; o += T) {
      const uint64_t n = std::min<uint64_t>(T, lg - o);
      const uint8_t* r = donnees + o;
      if (n == T && type_a != 0 && r[0] == type_a) {
        if (ouvert) {
          // Two articles back to back: the open one is dropped, and this one starts nothing.
          courant.clear();
          ouvert = false;
        } else {
          courant.assign(1, Enregistrement128{});
          std::memcpy(courant.back().data(), r, T);
          ouvert = true;
        }
        continue;
      }
      if (n == T && type_b != 0 && r[0] == type_b) {
        if (ouvert && courant.size() < ENREGISTREMENTS_MAX) {
          courant.emplace_back();
          std::memcpy(courant.back().data(), r, T);
        } else if (ouvert) {
          tracer(MODULE_PARC, NIVEAU_ERREUR, "article de plus de %zu enregistrements : non retenu",
                 ENREGISTREMENTS_MAX);
          courant.clear();
          ouvert = false;
        }
        continue;
      }
      terminer();
      garde.insert(garde.end(), r, r + n);
    }
    terminer();
    return garde;
  }
};

}  // namespace

Statut usGetGroupe(ZData tZData, PositionZData* ptPos, uint16_t* pusGroupe, uint64_t* pulLongueur) {
  KOB_GARDE();
  if (ptPos == nullptr || tZData.sNbZData <= 0 || ptPos->usIndiceMatrice >= static_cast<uint16_t>(tZData.sNbZData))
    return KOB_GROUPE_ABSENT;
  const uint64_t taille = tZData.TTailleZone[ptPos->usIndiceMatrice];
  uint64_t debut = 0;
  if (ptPos->szPosDansMatrice + 2 > taille ||
      !lire_longueur(tZData, ptPos->szPosDansMatrice + 2, taille, pulLongueur, &debut))
    return KOB_ERR_EXTRACTION_LOT;
  const uint8_t* o = tZData.TZData[ptPos->usIndiceMatrice] + ptPos->szPosDansMatrice;
  *pusGroupe = static_cast<uint16_t>(o[0] << 8 | o[1]);
  ptPos->szPosDansMatrice = debut;
  return KOB_OK;
}

Statut parcourir_lot(ZData* ptZDataSortie, ZData tZDataEntree, ListeElement** ppHistorique,
                     const std::vector<uint8_t>& extraction) {
  KOB_GARDE();
  if (ptZDataSortie == nullptr || ptZDataSortie->TZData == nullptr || ptZDataSortie->TTailleZone == nullptr ||
      tZDataEntree.sNbZData != 1 || tZDataEntree.TZData == nullptr || *tZDataEntree.TZData == nullptr ||
      tZDataEntree.TTailleZone == nullptr)
    return KOB_ERR_ZONE;
  const uint8_t* entree = *tZDataEntree.TZData;
  const uint64_t taille = *tZDataEntree.TTailleZone;
  Sortie s;
  // Removing records never grows the zone, but a length that another writer coded in fewer bytes
  // than this codec does may take one more.
  s.capacite = taille + taille / T + 16;
  s.bloc = static_cast<uint8_t*>(allouer_zero(s.capacite));
  if (s.bloc == nullptr) return KOB_ERR_MEMOIRE;
  ExtractionTypeAB ab;
  ab.historique = ppHistorique;
  ab.extraction = &extraction;
  ab.type_a = static_cast<uint8_t>(caractere_enregistrement(CARAC_TYPE_A));
  ab.type_b = static_cast<uint8_t>(caractere_enregistrement(CARAC_TYPE_B));
  Statut r = KOB_OK;
  bool lot_vu = false;
  for (PositionZData p{}; r == KOB_OK && p.szPosDansMatrice < taille;) {
    const uint64_t debut_groupe = p.szPosDansMatrice;
    uint16_t groupe = 0;
    uint64_t lg_groupe = 0;
    r = usGetGroupe(tZDataEntree, &p, &groupe, &lg_groupe);
    if (r != KOB_OK) break;
    const uint64_t contenu = p.szPosDansMatrice, fin_groupe = contenu + lg_groupe;
    if (lot_vu || usEstGrpLotFacture(groupe) != 1) {
      r = copier(s, entree + debut_groupe, fin_groupe - debut_groupe);
      p.szPosDansMatrice = fin_groupe;
      continue;
    }
    lot_vu = true;
    r = usMANAddGroupeDataOut(groupe, &s.fin, &s.groupe, &s.champ, s.z());
    uint8_t numero = 1;
    for (uint64_t q = contenu; r == KOB_OK && q < fin_groupe; ++numero) {
      uint64_t lg = 0, donnees = 0;
      if (!lire_longueur(tZDataEntree, q, fin_groupe, &lg, &donnees)) {
        r = KOB_ERR_EXTRACTION_LOT;
        break;
      }
      std::vector<uint8_t> valeur(entree + donnees, entree + donnees + lg);
      if (numero == champ_enregistrements(groupe)) valeur = ab.filtrer(valeur.data(), valeur.size());
      static const uint8_t vide = 0;
      r = usMANAddSegmentDansDataOut(valeur.empty() ? &vide : valeur.data(), valeur.size(), 0, 0, 0, &s.champ,
                                     s.z(), s.groupe, &s.fin);
      q = donnees + lg;
    }
    p.szPosDansMatrice = fin_groupe;
  }
  if (r != KOB_OK) {
    liberer(s.bloc);
    return r;
  }
  ptZDataSortie->sNbZData = 1;
  ptZDataSortie->TZData[0] = s.bloc;
  ptZDataSortie->TTailleZone[0] = s.fin.usIndiceMatrice * s.capacite + s.fin.szPosDansMatrice;
  return KOB_OK;
}

Statut usExtractData(const uint8_t* pucArticle, uint32_t ulLgArticle, std::vector<uint8_t>* pExtraction) {
  KOB_GARDE();
  pExtraction->clear();
  if (pucArticle == nullptr || g_stTypeComposantExtract == nullptr) return KOB_OK;
  const auto lg = static_cast<uint16_t>(std::min<uint32_t>(ulLgArticle, UINT16_MAX));
  for (uint16_t i = 0; i < g_usNbPosteTabstTypeComposantExtract; ++i) {
    const uint16_t type = g_stTypeComposantExtract[i].usTypeComposant;
    const uint8_t* v = nullptr;
    uint16_t n = 0;
    if (usGetComposant(pucArticle, lg, type, &v, &n) != KOB_OK) continue;
    pExtraction->push_back(static_cast<uint8_t>(type & 0xFF));
    pExtraction->push_back(static_cast<uint8_t>(n));
    pExtraction->insert(pExtraction->end(), v, v + n);
  }
  return KOB_OK;
}

namespace {

// "AAAAMMJJHHMM" as a calendar time with daylight saving time in force; false when the text is
// not 12 digits.
bool temps_de(const char* texte, std::size_t lg, std::time_t* t) {
  if (lg != LG_DATE_CREATION) return false;
  for (std::size_t i = 0; i < lg; ++i)
    if (texte[i] < '0' || texte[i] > '9') return false;
  const auto n = [&](std::size_t d, std::size_t l) {
    int v = 0;
    for (std::size_t i = d; i < d + l; ++i) v = v * 10 + (texte[i] - '0');
    return v;
  };
  std::tm tm{};
  tm.tm_year = n(0, 4) - 1900;
  tm.tm_mon = n(4, 2) - 1;
  tm.tm_mday = n(6, 2);
  tm.tm_hour = n(8, 2);
  tm.tm_min = n(10, 2);
  tm.tm_sec = 0;
  tm.tm_isdst = 1;
  *t = std::mktime(&tm);
  return *t != static_cast<std::time_t>(-1);
}

}  // namespace

bool estDelaiDepasse(ListeElement** ppHistorique, uint8_t ucFlux) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK) return false;
  DataElement* cle = nullptr;
  const uint8_t zero = 0;
  createDataElement(&cle, 1, &zero);
  ObjetElement* o = nullptr;
  const bool trouve = cle != nullptr && usGetObjetElement(ppHistorique, cle, &o) == KOB_OK && o != nullptr;
  libererDataElement(cle);
  std::time_t creation = 0, maintenant = 0;
  if (!trouve || o->pValeur == nullptr ||
      !temps_de(reinterpret_cast<const char*>(o->pValeur->pucDonnees), o->pValeur->usLongueur, &creation))
    return true;
  const char* format = nullptr;
  char date[LG_DATE_MAX + 1] = {};
  std::size_t lg = 0;
  if (usGetSSPValeur(VALEUR_FORMAT_DATE_HISTORIQUE, &format) == KOB_OK && format != nullptr) {
    lg = sizeof date;
    lg = donneDateHeure(date, &lg, format);
  }
  if (!temps_de(date, lg, &maintenant)) return true;
  const double ecart = std::difftime(maintenant, creation);
  return static_cast<double>(donneDelaiAppliquer(ucFlux)) < ecart;
}

Statut usSSP_DonneArticleConfigurationLot(const uint8_t* pucDonneesConfig, uint64_t ulLgDonneesConfig, char cTypeFlux,
                                          ZData* ptZDataTravail, uint8_t** ppucArticle, uint32_t* pulLgArticle,
                                          ZData tZDataEntree) {
  KOB_GARDE();
  EtatSuiviParc& e = etat_suivi_parc();
  e.bPurgeHisto = 0;
  if (pulLgArticle != nullptr) *pulLgArticle = 0;
  if (e.usSSPEtatInitialisation != KOB_OK) {
    if (ptZDataTravail != nullptr) ptZDataTravail->sNbZData = 0;
    tracer(MODULE_PARC, NIVEAU_ERREUR, "SSP non initialise");
    return KOB_ERR_NON_INITIALISE;
  }
  if (ppucArticle == nullptr || pulLgArticle == nullptr) return KOB_ERR_ARGUMENT;
  ListeElement* historique = nullptr;
  usChargeHistoConfig(&historique);

  uint8_t* article = nullptr;
  uint32_t lg_article = 0;
  usConstruireTypeAB(&etat_magasin().listeInfoVersionSSP, pucDonneesConfig,
                     static_cast<uint32_t>(std::min<uint64_t>(ulLgDonneesConfig, UINT32_MAX)), &article, &lg_article,
                     &e.ucIdentPoste);
  if (article != nullptr && lg_article != 0) ajouteConfig(&historique, article, lg_article);
  std::vector<uint8_t> extraction;
  usExtractData(article, lg_article, &extraction);
  liberer(article);

  const Statut s = parcourir_lot(ptZDataTravail, tZDataEntree, &historique, extraction);
  if (s != KOB_OK) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "usMajHistoConfig usResultat = 0x%04x", s);
    usSupprimerTous(&historique);
    return s;
  }
  if (e.bSSPActif == 1) {
    if (estDelaiDepasse(&historique, static_cast<uint8_t>(cTypeFlux))) {
      std::vector<uint8_t> tout;
      for (const ListeElement* h = historique; h != nullptr; h = h->pSuivant) {
        const DataElement* c = h->pObjet != nullptr ? h->pObjet->pCle : nullptr;
        const DataElement* v = h->pObjet != nullptr ? h->pObjet->pValeur : nullptr;
        if (c == nullptr || v == nullptr || (c->usLongueur == 1 && c->pucDonnees[0] == 0)) continue;
        tout.insert(tout.end(), v->pucDonnees, v->pucDonnees + v->usLongueur);
      }
      if (!tout.empty()) {
        auto* copie = static_cast<uint8_t*>(allouer(tout.size()));
        if (copie != nullptr) {
          std::memcpy(copie, tout.data(), tout.size());
          *ppucArticle = copie;
          *pulLgArticle = static_cast<uint32_t>(tout.size());
        }
      }
      e.bPurgeHisto = 1;
    }
    usEcrireTous(&historique);
  }
  usSupprimerTous(&historique);
  return KOB_OK;
}

Statut usReinitFichierHisto() {
  KOB_GARDE();
  const char* format = nullptr;
  const char* nom = nullptr;
  if (usGetSSPValeur(VALEUR_FORMAT_DATE_HISTORIQUE, &format) != KOB_OK || format == nullptr ||
      usGetNomFichier(NUMERO_FICHIER_HISTORIQUE, &nom) != KOB_OK || nom == nullptr)
    return KOB_NON_TROUVE;
  char date[LG_DATE_MAX + 1] = {};
  std::size_t lg = sizeof date;
  lg = donneDateHeure(date, &lg, format);
  FILE*& fichier = etat_parc().pvFichier;
  if (fichier != nullptr && fichier != fichier_parc_ferme() && usKOB_ViderFichierVerrouille(&fichier) == KOB_OK) {
    usKOB_EcrireFichierVerouille(fichier, date, lg);
    std::fflush(fichier);
  }
  return usSupprimerFichiersAdm(etat_kob().tcRepertoireAdmProduit);
}

Statut usSSP_KOBTraitement(uint8_t ucDrapeau) {
  KOB_GARDE();
  EtatSuiviParc& e = etat_suivi_parc();
  Statut s = KOB_OK;
  if (ucDrapeau == 1 && e.bPurgeHisto != 0) s = usReinitFichierHisto();
  e.bPurgeHisto = 0;
  SSP_KOBTraitementFacture(ucDrapeau);
  return s;
}

void traiter_facture_parc(uint8_t ucTraite) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK) return;
  EtatSuiviParc& e = etat_suivi_parc();
  if (ucTraite != 1 || e.ucIdentPoste != (IDENT_POSTE_IDENTIFIANT | IDENT_POSTE_IDENTITE)) return;
  const char* nom = nullptr;
  char* chemin = nullptr;
  if (usGetNomFichier(FICHIER_IDENTITE_POSTE, &nom) == KOB_OK &&
      usConstruireChemin(etat_initialisation().pcRepertoireTravail, nom, &chemin) == KOB_OK) {
    usKOB_SupprimerFichier(chemin);
    liberer(chemin);
  }
  uint16_t id = 0;
  if (usGetIdxTypeComposant(COMPOSANT_IDENTITE_POSTE, &id) == KOB_OK) {
    const std::string cle = std::to_string(id);
    DataElement c{static_cast<uint16_t>(cle.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(cle.data()))};
    usSupprimerElement(&etat_magasin().listeInfoVersionSSP, &c);
  }
  e.ucIdentPoste = 0;
}

namespace {

// Fleet tracking linked: the frame's entry point reaches its processing.
const bool g_traitement_installe = (traitement_facture_parc() = &traiter_facture_parc, true);

}  // namespace

}  // namespace kob
