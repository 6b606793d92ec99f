// The rules pipeline over one invoice: the order of the controls, the rules of the invoice and
// of its associations, the exoneration of its sessions, and the recording of the errors found on
// an association or on the session of a line. A breach is appended to the caller's list and may
// force the lines concerned and silence rules on them; only a non-zero status stops the run.
#include "etape_regle.h"
#include "facture.h"
#include "outils_regles.h"
#include "reglementation.h"

using regles::M;
using regles::pipeline::etape;
using regles::pipeline::question;
using namespace regles::outils;

namespace {

// The references made non-verifiable by the error's code join the line's list.
uint16_t ajouterNonVerifiables(LigneActe& ligne, const ListeCodes& nonVerifiables) {
  const ListeCodes* present = ligne.lireReglesNonVerifiables();
  if (present == nullptr) {
    ligne.copyReglesNonVerifiables(nonVerifiables);
    return vod::VOD_OK;
  }
  ListeCodes fusion(*present);
  const uint16_t statut = fusion.unionListe(nonVerifiables);
  ligne.copyReglesNonVerifiables(fusion);
  return statut;
}

// What an error recorded for a group of lines (an association, the session of an invoice rule)
// does to each of them: an overridable error's forcing indicator meets each line's forcing code
// (every line is processed; the last lookup's status counts and, when not 0, ends the recording
// before the non-verifiable rules); then the rules the error's code silences join every line's
// list. `nouveau` traces the forcing code given to a line that had none.
template <class Lignes, class Trace>
uint16_t marquerLignes(const Lignes& lignes, const Erreur& erreur, Regles& regles, Trace nouveau) {
  uint16_t statut = vod::VOD_OK;
  if (!lignes.empty() && egal(erreur.outrepassable, "O") && erreur.indicateurForcage.estRenseigne()) {
    for (auto* l : lignes) {
      if (const Code* forcage = l->lireForcage()) {
        Code combinaison;
        statut = regles.rechercherValeurCombinaisonIndicateurs(erreur.indicateurForcage, *forcage, combinaison);
        if (statut == vod::VOD_OK) l->copyForcage(combinaison);
      } else {
        l->copyForcage(erreur.indicateurForcage);
        nouveau(*l);
      }
    }
    if (statut != vod::VOD_OK) return statut;
  }
  ListeCodes nonVerifiables;
  statut = regles.rechercherReglesNonVerifiables(erreur.code, nonVerifiables);
  for (auto* l : lignes) {
    if (statut != vod::VOD_OK) break;
    statut = ajouterNonVerifiables(*l, nonVerifiables);
  }
  return statut;
}

bool natureSansExoneration(const Code* nature) {
  return nature != nullptr && (egal(*nature, "MA") || egal(*nature, "AT") || egal(*nature, "SG"));
}

}  // namespace

// ---- the pipeline ----

uint16_t Facture::controler(Reglementation& reglementation, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "Facture::controler >> IN");
  grouperParAssociations();
  grouperParDates();
  dump();
  uint16_t statut = vod::VOD_OK;
  for (unsigned short i = 0; statut == vod::VOD_OK && i < nombreLignes(); ++i)
    statut = lignes_[i]->controlerReglementation(*this, i, reglementation, erreurs);
  if (statut == vod::VOD_OK) statut = controlerReglementation(reglementation, erreurs);
  if (statut == vod::VOD_OK && associations_) statut = associations_->controlerReglementation(reglementation, erreurs);
  for (unsigned short i = 0; statut == vod::VOD_OK && i < nombreLignes(); ++i)
    statut = lignes_[i]->controlerPU(*this, tarification, erreurs);
  if (statut == vod::VOD_OK && associations_) statut = associations_->rechercherActePu(tarification, erreurs);
  for (unsigned short i = 0; statut == vod::VOD_OK && i < nombreLignes(); ++i)
    statut = lignes_[i]->controlerBaseActe(*this, tarification, erreurs);
  // Maternity, work accident and free medical care are taken in charge whole: no exoneration to
  // check.
  if (statut == vod::VOD_OK && !natureSansExoneration(lireNatureAssurance())) {
    for (unsigned short i = 0; statut == vod::VOD_OK && i < nombreLignes(); ++i)
      statut = lignes_[i]->controlerExoActe(*this, tarification, erreurs);
    if (statut == vod::VOD_OK) statut = controlerExoFacture(tarification, erreurs);
  }
  if (statut == vod::VOD_OK) dump();
  Trace::fin(M, "Facture::controler << OUT cr = 0x%04X", statut);
  return statut;
}

// ---- the invoice's rules ----

uint16_t Facture::controlerReglementation(Reglementation& reglementation, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "Facture::controlerReglementation >> IN");
  uint16_t statut = vod::VOD_OK;
  Erreur erreur;
  for (unsigned short i = 0; statut == vod::VOD_OK && i < nombreLignes(); ++i) {
    if (lignes_[i]->type() != LigneActe::CCAM) continue;
    const LigneCCAM& l = *static_cast<const LigneCCAM*>(lignes_[i].get());
    // Every act-coding line is in the session of its date once grouped.
    if (l.seance() == nullptr) continue;
    const Seance& seance = *l.seance();
    const Nombre n = numero(l);
    const Date& jour = date(l);
    auto traiter = [&] { return traiterErreur(erreurs, erreur, n, jour, reglementation); };
    bool verifiable = false;
    Booleen complementaire;
    statut = question(reglementation, "PROD580A", seance, verifiable,
                      [&] { return reglementation.appliquerProd580A(acte(l), jour, complementaire); });
    if (statut == vod::VOD_OK && verifiable && complementaire.lireValeur())
      statut = etape(
          reglementation, "PROD580", seance,
          [&] { return reglementation.appliquerProd580(acte(l), jour, *this, erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(
          reglementation, "PROD600", seance,
          [&] { return reglementation.appliquerProd600(acte(l), jour, i, *this, erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(
          reglementation, "PROD240", seance,
          [&] {
            return reglementation.appliquerProd240(acte(l), jour, modificateurs(l), ou(lireNumeroPS()), *this,
                                                   erreur);
          },
          traiter);
  }
  Trace::fin(M, "Facture::controlerReglementation << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t Facture::traiterErreur(TypeListe<Erreur>& erreurs, Erreur& erreur, const Nombre& numero, const Date& date,
                                Regles& regles) {
  Trace::debut(M, "Facture::traiterErreur >> IN");
  uint16_t statut = vod::VOD_OK;
  if (erreur.estRenseigne()) {
    statut = erreur.renseignerPremierePrestation(numero);
    erreur.dump(M);
    if (statut == vod::VOD_OK) statut = erreurs.ajouterElement(erreur);
    // The lines concerned: those of the first session of that date.
    const Seance* seance = seances_.get();
    while (seance != nullptr && !memeJour(seance->date(), date)) seance = seance->suivante();
    static const std::vector<LigneCCAM*> aucune;
    if (statut == vod::VOD_OK)
      statut = marquerLignes(seance != nullptr ? seance->lignes() : aucune, erreur, regles, [](const LigneActe& l) {
        Trace::ecrire(M, "Le nouveau code forcage de l'acte n\xB0 %d de l'association est %s",
                      static_cast<int>(regles::outils::numero(l).lireValeur()), ou(l.lireForcage()).lireValeur());
      });
    erreur.initialiser();
  }
  Trace::fin(M, "Facture::traiterErreur << OUT : cr = 0x%04X", statut);
  return statut;
}

// ---- the associations ----

uint16_t AssociationCCAM::controlerReglementation(Reglementation& reglementation, TypeListe<Erreur>& erreurs) {
  uint16_t statut = vod::VOD_OK;
  // Along the chain while every association passes (a loop, not a recursion, whatever its length).
  for (AssociationCCAM* a = this; a != nullptr && statut == vod::VOD_OK; a = a->suivante()) {
    Trace::debut(M, "Association::controlerReglementation >> IN");
    Erreur erreur;
    auto traiter = [&] { return a->traiterErreur(erreurs, erreur, reglementation); };
    statut = etape(
        reglementation, "PROD590", *a, [&] { return reglementation.appliquerProd590(*a, erreur); }, traiter);
    for (std::size_t i = 0; statut == vod::VOD_OK && i < a->lignes().size(); ++i) {
      LigneCCAM& l = *a->lignes()[i];
      statut = etape(
          reglementation, "PROD137", ou(l.lireReglesNonVerifiables()),
          [&] { return reglementation.appliquerProd137(codeAssociation(l), a->date(), l.grilleTarifaire(), erreur); },
          [&] { return l.traiterErreur(erreurs, erreur, reglementation); });
    }
    if (statut == vod::VOD_OK)
      statut = etape(
          reglementation, "PROD649", *a, [&] { return reglementation.appliquerProd649(*a, erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(
          reglementation, "PROD650", *a, [&] { return reglementation.appliquerProd650(*a, erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(
          reglementation, "PROD653", *a, [&] { return reglementation.appliquerProd653(*a, erreur); }, traiter);
    Trace::fin(M, "Association::controlerReglementation << OUT : cr = 0x%04X", statut);
  }
  return statut;
}

uint16_t AssociationCCAM::rechercherActePu(Tarification& tarification, TypeListe<Erreur>&) {
  uint16_t statut = vod::VOD_OK;
  for (AssociationCCAM* a = this; a != nullptr && statut == vod::VOD_OK; a = a->suivante()) {
    Trace::debut(M, "Association::rechercheActePu >> IN");
    bool verifiable = false;
    Code actePlusFort;
    statut = question(tarification, "PROD656A", *a, verifiable,
                      [&] { return tarification.appliquerProd656A(*a, actePlusFort); });
    if (statut == vod::VOD_OK && verifiable) a->copyActePlusFort(&actePlusFort);
    Trace::fin(M, "Association::rechercheActePu << OUT : cr = 0x%04X", statut);
  }
  return statut;
}

uint16_t AssociationCCAM::traiterErreur(TypeListe<Erreur>& erreurs, Erreur& erreur, Regles& regles) {
  Trace::debut(M, "Association::traiterErreur >> IN");
  uint16_t statut = vod::VOD_OK;
  if (erreur.estRenseigne()) {
    erreur.dump(M);
    statut = erreurs.ajouterElement(erreur);
    if (statut == vod::VOD_OK)
      statut = marquerLignes(lignes_, erreur, regles, [](const LigneCCAM& l) {
        Trace::ecrire(M, "Le nouveau code forcage de l'acte %s de l'association est %s", acte(l).lireValeur(),
                      ou(l.lireForcage()).lireValeur());
      });
    erreur.initialiser();
  }
  Trace::fin(M, "Association::traiterErreur << OUT : cr = 0x%04X", statut);
  return statut;
}

// ---- the exoneration of the invoice ----

template <>
uint16_t SeanceDe<LigneCCAM>::controlerExoFacture(Facture& facture, Tarification& tarification) {
  Trace::debut(M, "Seance::controlerExoFacture >> IN");
  bool verifiable = false;
  uint16_t statut = tarification.estVerifiable("PROD790B", *this, verifiable);
  if (statut == vod::VOD_OK) {
    if (verifiable) {
      statut = tarification.appliquerProd790B(ou(facture.lireCaissePS()), *this);
    } else if (!egal(ou(lireSeanceExoneree()), "2")) {
      const Code indeterminee('4');
      copySeanceExoneree(&indeterminee);
    }
  }
  Trace::fin(M, "Seance::controlerExoFacture << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t Facture::controlerExoFacture(Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "Facture::controlerExoFacture >> IN");
  uint16_t statut = vod::VOD_OK;
  for (Seance* s = seances_.get(); s != nullptr && statut == vod::VOD_OK; s = s->suivante())
    if (!egal(ou(s->lireSeanceExoneree()), "2")) statut = s->controlerExoFacture(*this, tarification);
  for (unsigned short i = 0; statut == vod::VOD_OK && i < nombreLignes(); ++i)
    statut = lignes_[i]->controlerExo(*this, tarification, erreurs);
  Trace::fin(M, "Facture::controlerExoFacture << OUT : cr = 0x%04X", statut);
  return statut;
}
