// Cancelling the recorded modifications of one tariff value: every row of the value leaves its
// modification table and the data in memory goes back to the reference file plus the rows that
// remain.
//
// Act-level values are restored by dropping the loaded act: its next lookup reads it again and
// re-applies the rows still recorded. Reference-level values lose the versions the cancelled rows
// made, each older version of the same value taking back the end date of the one removed in front
// of it. A cancellation that cannot be carried out whole changes nothing.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "lecture_commun.h"
#include "lignes_acces.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "lignes_modificateurs.h"
#include "lignes_modifications.h"
#include "lignes_tarifs.h"
#include "modification_commun.h"
#include "modification_donnees.h"
#include "niveau_acte.h"

using modification::Journal;
using modification::M;

namespace {

using Lignes = std::vector<std::unique_ptr<LigneTable>>;

// Splits the rows of `t` of class L: those `correspond` names are returned, the others stay in
// their order.
template <class L, class F>
Lignes retirer(Table* t, F correspond) {
  Lignes gardees, retirees;
  for (auto& l : t->prendreLignes()) {
    const L* m = dynamic_cast<const L*>(l.get());
    if (m != nullptr && correspond(*m)) retirees.push_back(std::move(l));
    else gardees.push_back(std::move(l));
  }
  t->remplacerLignes(std::move(gardees));
  return retirees;
}

template <class L, class F>
bool contient(const Table* t, F correspond) {
  for (uint64_t i = 0; i < t->nombreLignes(); ++i) {
    const L* m = dynamic_cast<const L*>(t->ligne(i));
    if (m != nullptr && correspond(*m)) return true;
  }
  return false;
}

// Removes one version of a grid run per matching row of the modification table `modifs`. Every
// row's grid entry, and enough versions in it, are checked first: a row that cannot be undone
// leaves every run as it was.
template <class Row, class G, class H, class Parent, class F>
uint16_t retirerVersionsGrilles(Referentiel* r, const Table* modifs, const Parent& parent, unsigned short idGrilles,
                                unsigned short idHistoriques, uint16_t G::*premier, uint16_t G::*nombre,
                                F correspond) {
  std::map<unsigned long, unsigned> restantes;
  for (int passe = 0; passe < 2; ++passe) {
    for (uint64_t i = 0; i < modifs->nombreLignes(); ++i) {
      const Row* row = dynamic_cast<const Row*>(modifs->ligne(i));
      if (row == nullptr || !correspond(*row)) continue;
      G* entree = nullptr;
      unsigned long position = 0;
      const uint16_t statut = parent.rechercherGrille(row->codeGrille, &entree, position, r);
      if (statut != vod::VOD_OK) return statut;
      if (passe == 0) {
        auto it = restantes.try_emplace(position, entree->*nombre).first;
        if (it->second == 0) {
          Trace::erreur(M, "historique vide");
          return vod::VOD_ERR_TABLE;
        }
        --it->second;
        continue;
      }
      Table* historiques = r->table(idHistoriques);
      const uint64_t debut = entree->*premier;
      const uint64_t fin = debut + entree->*nombre;
      if (fin > historiques->nombreLignes()) return vod::VOD_ERR_TABLE;
      // The version the row made: the newest that starts on or before its date, else the oldest.
      uint64_t k = fin - 1;
      for (uint64_t p = debut; p < fin; ++p) {
        const H* h = dynamic_cast<const H*>(historiques->ligne(p));
        if (h != nullptr && !(row->dateEffet < h->dateDebut)) {
          k = p;
          break;
        }
      }
      // Only an older version of the same value takes back the end date.
      if (k + 1 < fin) {
        H* retiree = dynamic_cast<H*>(historiques->ligne(k));
        H* suivante = dynamic_cast<H*>(historiques->ligne(k + 1));
        if (retiree != nullptr && suivante != nullptr) suivante->dateFin = retiree->dateFin;
      }
      historiques->retirerLignes(k, k + 1);
      --(entree->*nombre);
      Table* grilles = r->table(idGrilles);
      for (uint64_t g = position + 1; g < grilles->nombreLignes(); ++g) {
        G* suivante = dynamic_cast<G*>(grilles->ligne(g));
        if (suivante != nullptr) --(suivante->*premier);
      }
    }
  }
  return vod::VOD_OK;
}

// Removes the `nombre` newest versions of a single list; the newest that stays takes the end
// date of the newest removed. The list must keep at least one version: a count that would empty
// it (or reach past it) changes nothing.
template <class H>
uint16_t retirerVersionsListe(Table* t, unsigned short nombre) {
  if (t == nullptr || t->nombreLignes() == 0) {
    Trace::erreur(M, "table vide");
    return vod::VOD_ERR_TABLE;
  }
  if (t->nombreLignes() <= nombre) {
    Trace::erreur(M, "ERREUR : %u historique(s) a supprimer pour %lu dans la table", static_cast<unsigned>(nombre),
                  static_cast<unsigned long>(t->nombreLignes()));
    return vod::VOD_ERR_TABLE;
  }
  H* premiere = dynamic_cast<H*>(t->ligne(0));
  H* restante = dynamic_cast<H*>(t->ligne(nombre));
  if (premiere == nullptr || restante == nullptr) return vod::VOD_ERR_TABLE;
  restante->dateFin = premiere->dateFin;
  t->retirerLignes(0, nombre);
  return vod::VOD_OK;
}

template <class H>
Lignes copies(const Table* t) {
  Lignes c;
  for (uint64_t i = 0; i < t->nombreLignes(); ++i) {
    const H* h = dynamic_cast<const H*>(t->ligne(i));
    if (h != nullptr) c.push_back(std::make_unique<H>(*h));
  }
  return c;
}

}  // namespace

uint16_t ModificationDonnees::oublierActe(const char codeActe[13]) {
  Index* ligne = nullptr;
  const uint16_t statut = chercherActeDansIndex(Code(codeActe, 13), &ligne);
  if (statut == vod::VOD_OK && ligne->donneesActe) ligne->donneesActe.reset();
  return statut;
}

// ---- act-level values ----

namespace {

template <class L>
bool memeActe(const L& l, const char* cle, char activite, char phase) {
  return std::memcmp(l.codeActe.c.data(), cle, 13) == 0 && l.codeActivite == activite && l.codePhase == phase;
}

}  // namespace

uint16_t ModificationDonnees::annulerModificationsPrixUnitaire(const Code& acte, const Code& activite,
                                                               const Code& phase) {
  Journal j("annulerModificationsPrixUnitaire", "annulation des modifications de prix unitaire");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const char a = lecture::premier(activite), p = lecture::premier(phase);
  auto correspond = [&](const ModificationPrixUnitaire& l) { return memeActe(l, cle, a, p); };
  if (!contient<ModificationPrixUnitaire>(tableModifiable(35), correspond)) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  retirer<ModificationPrixUnitaire>(tableModifiable(35), correspond);
  return j.fin(oublierActe(cle));
}

uint16_t ModificationDonnees::annulerModificationsSupplementCharges(const Code& acte, const Code& activite,
                                                                    const Code& phase) {
  Journal j("annulerModificationsSupplementCharges", "annulation des modifications de supplement de charges");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const char a = lecture::premier(activite), p = lecture::premier(phase);
  auto correspond = [&](const ModificationSupplementCharge& l) { return memeActe(l, cle, a, p); };
  if (!contient<ModificationSupplementCharge>(tableModifiable(36), correspond)) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  retirer<ModificationSupplementCharge>(tableModifiable(36), correspond);
  return j.fin(oublierActe(cle));
}

uint16_t ModificationDonnees::annulerModificationsMajorationDOM(const Code& acte, const Code& activite,
                                                                const Code& phase, unsigned short position) {
  Journal j("annulerModificationsMajorationDOM", "annulation des modifications de majoration DOM");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const char a = lecture::premier(activite), p = lecture::premier(phase);
  auto correspond = [&](const ModificationMajorationDOM& l) {
    return memeActe(l, cle, a, p) && l.positionDOM == position;
  };
  if (!contient<ModificationMajorationDOM>(tableModifiable(37), correspond)) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  retirer<ModificationMajorationDOM>(tableModifiable(37), correspond);
  return j.fin(oublierActe(cle));
}

// ---- grid runs ----

uint16_t ModificationDonnees::supprimerDerniersHistoriquesAssociationNP(const Code& association) {
  unsigned long position = 0;
  const uint16_t statut = chercherAssociationNP(association, position);
  if (statut != vod::VOD_OK) return statut;
  const auto* a = dynamic_cast<const AssociationNonPrevue*>(table(1)->ligne(position));
  const Table* modifs = table(38);
  if (a == nullptr || modifs == nullptr) return vod::VOD_ERR_TABLE;
  const char c = a->codeAssociation;
  return retirerVersionsGrilles<ModificationRegleAssociationNonPrevue, AssoGrille, HistoriqueAssociationNonPrevue>(
      referentiel_, modifs, *a, 60, 2, &AssoGrille::positionPremierHistorique, &AssoGrille::nombreHistoriques,
      [&](const ModificationRegleAssociationNonPrevue& l) { return l.codeAssociation == c; });
}

uint16_t ModificationDonnees::supprimerDerniersHistoriquesValeurModificateur(const Code& modificateur) {
  unsigned long position = 0;
  const uint16_t statut = chercherModificateur(modificateur, position);
  if (statut != vod::VOD_OK) return statut;
  const auto* m = dynamic_cast<const Modificateur*>(table(22)->ligne(position));
  const Table* modifs = table(40);
  if (m == nullptr || modifs == nullptr) return vod::VOD_ERR_TABLE;
  const char c = m->codeModificateur;
  return retirerVersionsGrilles<ModificationModificateur, ModificaGrille, HistoriqueValeurModificateur>(
      referentiel_, modifs, *m, 62, 26, &ModificaGrille::positionPremierHistoriqueValeur,
      &ModificaGrille::nombreHistoriquesValeur,
      [&](const ModificationModificateur& l) { return l.codeModificateur == c; });
}

uint16_t ModificationDonnees::annulerModificationsCoefficientAssociationNonPrevue(const Code& association) {
  Journal j("annulerModificationsCoefficientAssociationNonPrevue",
            "annulation des modifications de coefficient d'association non prevue");
  const char c = lecture::premier(association);
  auto correspond = [&](const ModificationRegleAssociationNonPrevue& l) { return l.codeAssociation == c; };
  if (!contient<ModificationRegleAssociationNonPrevue>(tableModifiable(38), correspond)) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  const uint16_t statut = supprimerDerniersHistoriquesAssociationNP(association);
  if (statut != vod::VOD_OK) return j.fin(statut);
  retirer<ModificationRegleAssociationNonPrevue>(tableModifiable(38), correspond);
  return j.fin(vod::VOD_OK);
}

uint16_t ModificationDonnees::annulerModificationsValeurModificateur(const Code& modificateur) {
  Journal j("annulerModificationsValeurModificateur", "annulation des modifications de valeur de modificateur");
  const char c = lecture::premier(modificateur);
  auto correspond = [&](const ModificationModificateur& l) { return l.codeModificateur == c; };
  if (!contient<ModificationModificateur>(tableModifiable(40), correspond)) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  const uint16_t statut = supprimerDerniersHistoriquesValeurModificateur(modificateur);
  if (statut != vod::VOD_OK) return j.fin(statut);
  retirer<ModificationModificateur>(tableModifiable(40), correspond);
  return j.fin(vod::VOD_OK);
}

// ---- single lists ----

uint16_t ModificationDonnees::supprimerDerniersHistoriquesSeuilExoTM(unsigned short nombre) {
  return retirerVersionsListe<Seuil>(tableModifiable(10), nombre);
}

uint16_t ModificationDonnees::supprimerDerniersHistoriquesValeursNonConventionnes(unsigned short nombre) {
  return retirerVersionsListe<ReductionNonConventionne>(tableModifiable(13), nombre);
}

uint16_t ModificationDonnees::annulerModificationsSeuilExoTM(unsigned short position) {
  Journal j("annulerModificationsSeuilExoTM", "annulation des modifications d'un seuil d'exoneration");
  Table* modifs = tableModifiable(39);
  auto annulee = [&](const ModificationSeuil& l) { return l.positionSeuil == position; };
  if (!contient<ModificationSeuil>(modifs, annulee)) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  // Every row of the table made one version at the front of table 10, whatever its position:
  // all go, then the rows kept are applied again in their order.
  const uint64_t n = modifs->nombreLignes();
  if (n > 0xFFFF) return j.fin(vod::VOD_ERR_TABLE);
  Lignes seuils = copies<Seuil>(tableModifiable(10));
  Lignes toutes = modifs->prendreLignes();
  for (const auto& l : toutes) {
    const auto* m = dynamic_cast<const ModificationSeuil*>(l.get());
    if (m != nullptr && !annulee(*m)) modifs->ajouterLigne(std::make_unique<ModificationSeuil>(*m));
  }
  uint16_t statut = supprimerDerniersHistoriquesSeuilExoTM(static_cast<unsigned short>(n));
  if (statut == vod::VOD_OK) statut = appliquerModificationsSeuils();
  if (statut != vod::VOD_OK) {
    // Back to the thresholds and the rows as they were.
    tableModifiable(10)->remplacerLignes(std::move(seuils));
    modifs->remplacerLignes(std::move(toutes));
  }
  return j.fin(statut);
}

uint16_t ModificationDonnees::annulerModificationsValeurNonConventionnes() {
  Journal j("annulerModificationsValeurNonConventionnes",
            "annulation des modifications des valeurs des non conventionnes");
  Table* modifs = tableModifiable(41);
  if (modifs->nombreLignes() == 0) {
    Trace::erreur(M, "Table de modification vide : donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  if (modifs->nombreLignes() > 0xFFFF) return j.fin(vod::VOD_ERR_TABLE);
  const uint16_t statut =
      supprimerDerniersHistoriquesValeursNonConventionnes(static_cast<unsigned short>(modifs->nombreLignes()));
  if (statut != vod::VOD_OK) return j.fin(statut);
  modifs->prendreLignes();
  return j.fin(vod::VOD_OK);
}
