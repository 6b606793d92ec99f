/*
 * Writes the values of act lines to the trace and passes a line's disengagement on to its groups.
 * Each dump puts its own opening and closing marks around the shared header values, then the
 * values of its kind. Optional values that are unset leave no trace line, while the flags are
 * written in every case. Disengagement goes from the line to the association and the session it
 * refers to, which exist once the invoice has grouped its lines.
 */
#include "ligne_acte.h"

#include "facture.h"
#include "statuts_regles.h"
#include "trace.h"

using regles::M;

namespace {

const char* vraiFaux(bool b) { return b ? "vrai" : "faux"; }

// The format must hold exactly one %s: it arrives as a variable, so a mismatch may go unnoticed at
// compile time.
void ligneCode(const char* format, const Code* c) {
  if (c != nullptr) Trace::ecrire(M, format, c->lireValeur());
}
void ligneMontant(const char* format, const Montant* m) {
  if (m != nullptr) Trace::ecrire(M, format, m->lireValeur());
}
// Gives 0 both for no line and for a line without a number, so a caller that must tell them apart
// tests the pointer first.
long numeroDe(const LigneActe* l) {
  return l != nullptr && l->lireNumero() != nullptr ? static_cast<long>(l->lireNumero()->lireValeur()) : 0L;
}

}  // namespace

void LigneActe::dumpEntete() const {
  if (numero_) Trace::ecrire(M, "numero              = %ld", static_cast<long>(numero_->lireValeur()));
  if (date_) Trace::ecrire(M, "date                = %s", date_->lireValeur());
  ligneCode("numeroPS            = %s", lireNumeroPS());
  ligneCode("specialitePS        = %s", lireSpecialitePS());
  ligneCode("prestation          = %s", lirePrestation());
  ligneCode("lieuExecution       = %s", lireLieuExecution());
  ligneCode("identifiantLieu     = %s", lireIdentifiantLieu());
  ligneCode("qualificatifDepense = %s", lireQualificatifDepense());
}

void LigneActe::dump() const {
  Trace::debut(M, "LigneActe::dump >> IN");
  dumpEntete();
  ligneMontant("prixUnitaire        = %.2f", lirePrixUnitaire());
  ligneMontant("baseRemboursement   = %.2f", lireBaseRemboursement());
  // The fraction becomes a percentage rounded to a whole number: 0.7 is written 70%, 0.667 is
  // written 67%.
  if (tauxRemboursement_) Trace::ecrire(M, "tauxRemboursement   = %.f%%", tauxRemboursement_->lireValeur() * 100.0);
  ligneCode("exonerationTM       = %s", lireExonerationTM());
  ligneCode("ententePrealable    = %s", lireEntentePrealable());
  ligneCode("forcage             = %s", lireForcage());
  // Writes the principal line's number rather than dumping that line, which keeps the dump to one
  // line's values.
  if (rattachement_ != nullptr) Trace::ecrire(M, "rattachement        = %ld", numeroDe(rattachement_));
  // The literal is cut because b is a hexadecimal digit and would be read as part of the \xE9
  // escape.
  Trace::ecrire(M, "top d\xE9" "brayage       = %s", vraiFaux(topDebrayage_));
  // A list that is set but empty still gets its heading, which tells it from an unset one.
  if (reglesNonVerifiables_) {
    Trace::ecrire(M, "r\xE8gles non v\xE9rifiables = ");
    reglesNonVerifiables_->dump(M);
  }
  ligneMontant("baseTheoriqueAMO     = %.2fE", lireBaseTheoriqueAMO());
  Trace::fin(M, "LigneActe::dump << OUT");
}

void LigneCCAM::dump() const {
  Trace::debut(M, "LigneCCAM::dump >> IN");
  dumpEntete();
  ligneMontant("prixUnitaire        = %.2fE", lirePrixUnitaire());
  ligneMontant("baseRemboursement   = %.2fE", lireBaseRemboursement());
  if (lireTauxRemboursement() != nullptr)
    Trace::ecrire(M, "tauxRemboursement   = %.f%%", lireTauxRemboursement()->lireValeur() * 100.0);
  ligneCode("exonerationTM       = %s", lireExonerationTM());
  ligneCode("acte                = %s", lireActe());
  ligneCode("activite            = %s", lireActivite());
  ligneCode("phase               = %s", lirePhase());
  if (const ListeCodes* m = lireModificateurs())
    for (uint16_t i = 0; i < m->lireNombreElements(); ++i)
      Trace::ecrire(M, "modificateur[%d]     = %s", i, (*m)[i].lireValeur());
  ligneCode("codeAssociation     = %s", lireCodeAssociation());
  ligneCode("codeRemboursement   = %s", lireCodeRemboursement());
  ligneCode("supplementCharges   = %s", lireSupplementCharges());
  if (const ListeCodes* d = lireDonneesComplementaires())
    for (uint16_t i = 0; i < d->lireNombreElements(); ++i)
      Trace::ecrire(M, "donneesComplementaires[%d] = %s", i, (*d)[i].lireValeur());
  if (const ListeCodes* d = lireDents())
    for (uint16_t i = 0; i < d->lireNombreElements(); ++i)
      Trace::ecrire(M, "dent[%d]             = %s", i, (*d)[i].lireValeur());
  ligneMontant("baseHorsForfait     = %.2fE", lireBaseHorsForfait());
  ligneMontant("baseTheoriqueAMO    = %.2fE", lireBaseTheoriqueAMO());
  ligneCode("forcage             = %s", lireForcage());
  if (const ListeCodes* nv = lireReglesNonVerifiables()) {
    // The count comes first, so an empty list shows as 0 and an unset one writes nothing.
    Trace::ecrire(M, "%d r\xE8gles non v\xE9rifiables ", nv->lireNombreElements());
    for (uint16_t i = 0; i < nv->lireNombreElements(); ++i)
      Trace::ecrire(M, "\treglesNonVerifiables[%d]     = %s", i, (*nv)[i].lireValeur());
  }
  if (rattachement_ != nullptr) Trace::ecrire(M, "rattachement        = %ld", numeroDe(rattachement_));
  Trace::ecrire(M, "top r\xE9" "duction       = %s", vraiFaux(topReduction_.lireValeur()));
  Trace::ecrire(M, "topActePuMax        = %s", vraiFaux(topActePuMax_.lireValeur()));
  Trace::ecrire(M, "top d\xE9" "brayage       = %s", vraiFaux(topDebrayage_));
  Trace::fin(M, "LigneCCAM::dump << OUT");
}

// Groups copy a line's flag when the line is added to them, so a later disengagement has to be
// pushed to them here. Both pointers are null before grouping and after the invoice drops its
// chains. The invoice's own flag is not raised from here.
void LigneCCAM::debrayerService() {
  LigneActe::debrayerService();
  if (association_ != nullptr) association_->debrayer();
  if (seance_ != nullptr) seance_->debrayer();
}
