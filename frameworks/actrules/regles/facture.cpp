/*
 * Holds an invoice's lines and sorts them into linked chains: associations by date, activity and
 * numeroPS, and two chains of sessions by date. The invoice owns its lines; the groups keep
 * pointers to them and to the date and codes of the line that opened the group, while CCAM lines
 * point back to their association and session. Chains are therefore released before the lines.
 * Adding a line does not update them: grouperParAssociations and grouperParDates rebuild them from
 * scratch. Copying an invoice duplicates the lines, then regroups the copies.
 */
#include "facture.h"

#include <cstring>

#include "statuts_regles.h"
#include "trace.h"

using regles::M;

namespace {

const char* vraiFaux(bool b) { return b ? "vrai" : "faux"; }

// What grouping reads of a line that lacks a value: the empty one.
const Date& dateDe(const LigneActe& l) {
  // Static because groups keep the address of the date they are given: a local empty date would be
  // gone while the group still points to it.
  static const Date vide;
  return l.lireDate() != nullptr ? *l.lireDate() : vide;
}
const Code& codeOuVide(const Code* c) {
  static const Code vide;
  return c != nullptr ? *c : vide;
}

bool memeDate(const Date& a, const Date& b) {
  unsigned short aa, ab;
  unsigned char ma, mb, ja, jb;
  a.lireValeur(aa, ma, ja);
  b.lireValeur(ab, mb, jb);
  return aa == ab && ma == mb && ja == jb;
}
bool memeTexte(const Code& a, const Code& b) { return std::strcmp(a.lireValeur(), b.lireValeur()) == 0; }

long numeroDe(const LigneActe* l) {
  return l != nullptr && l->lireNumero() != nullptr ? static_cast<long>(l->lireNumero()->lireValeur()) : 0L;
}

// Finds the element of the chain `tete` that takes the line, or appends a new one numbered one
// more than the last; then adds the line to it.
template <class Element, class Ligne, class Prend, class Nouveau>
void ranger(std::unique_ptr<Element>& tete, Ligne* ligne, Prend prend, Nouveau nouveau) {
  Element* courant = tete.get();
  Element* dernier = nullptr;
  while (courant != nullptr && !prend(*courant)) {
    dernier = courant;
    courant = courant->suivante();
  }
  if (courant == nullptr) {
    const long numero = dernier == nullptr ? 1 : static_cast<long>(dernier->numero().lireValeur()) + 1;
    std::unique_ptr<Element> e = nouveau(Nombre(numero));
    // The raw pointer is taken before the move. Ownership passes to the chain but the element
    // keeps its address, so the line can still be added to it below.
    courant = e.get();
    if (dernier == nullptr)
      tete = std::move(e);
    else
      dernier->fixerSuivante(std::move(e));
  }
  courant->ajouterLigne(ligne);
}

}  // namespace

// ---- AssociationCCAM ----

AssociationCCAM::AssociationCCAM(const Nombre& numero, const Date& date, const Code& activite, const Code& numeroPS)
    : date_(&date), activite_(&activite), numeroPS_(&numeroPS), numero_(numero) {}

// The rest of the chain is copied recursively, each make_unique calling this constructor for the
// next element. Date, activity and numeroPS are copied as pointers, so the copy depends on the
// same objects as the source and must not outlive them.
AssociationCCAM::AssociationCCAM(const AssociationCCAM& autre)
    : GroupeLignes<LigneCCAM>(autre),
      date_(autre.date_),
      activite_(autre.activite_),
      numeroPS_(autre.numeroPS_),
      actePlusFort_(autre.actePlusFort_),
      suivante_(autre.suivante_ ? std::make_unique<AssociationCCAM>(*autre.suivante_) : nullptr),
      numero_(autre.numero_),
      typeAssociation_(autre.typeAssociation_) {}

AssociationCCAM& AssociationCCAM::operator=(const AssociationCCAM& autre) {
  if (this == &autre) return *this;
  GroupeLignes<LigneCCAM>::operator=(autre);
  date_ = autre.date_;
  activite_ = autre.activite_;
  numeroPS_ = autre.numeroPS_;
  actePlusFort_ = autre.actePlusFort_;
  suivante_ = autre.suivante_ ? std::make_unique<AssociationCCAM>(*autre.suivante_) : nullptr;
  numero_ = autre.numero_;
  typeAssociation_ = autre.typeAssociation_;
  return *this;
}

void AssociationCCAM::ajouterLigne(LigneCCAM* ligne) {
  ajouter(ligne);
  ligne->fixerAssociation(this);
}

// All three values must match. A line lacking its activity or numeroPS compares as the empty code,
// so it can join a group opened by a line lacking it too.
bool AssociationCCAM::estAssociee(const LigneCCAM& ligne) const {
  return memeDate(dateDe(ligne), *date_) && memeTexte(codeOuVide(ligne.lireActivite()), *activite_) &&
         memeTexte(codeOuVide(ligne.lireNumeroPS()), *numeroPS_);
}

// The new copy is complete before the old tail is released, so suivante may point into the current
// tail.
void AssociationCCAM::copySuivante(const AssociationCCAM* suivante) {
  suivante_ = suivante != nullptr ? std::make_unique<AssociationCCAM>(*suivante) : nullptr;
}
void AssociationCCAM::copyTypeAssociation(const Code* type) {
  typeAssociation_ = type != nullptr ? std::optional<Code>(*type) : std::nullopt;
}
void AssociationCCAM::copyActePlusFort(const Code* acte) {
  actePlusFort_ = acte != nullptr ? std::optional<Code>(*acte) : std::nullopt;
}

void AssociationCCAM::dump(bool tous) const {
  for (const AssociationCCAM* a = this; a != nullptr; a = tous ? a->suivante() : nullptr) {
    Trace::ecrire(M, "Association n\xB0 %ld::dump", static_cast<long>(a->numero_.lireValeur()));
    Trace::ecrire(M, "date            = %s", a->date_->lireValeur());
    Trace::ecrire(M, "activite        = %s", a->activite_->lireValeur());
    Trace::ecrire(M, "numeroPS        = %s", a->numeroPS_->lireValeur());
    if (a->actePlusFort_) Trace::ecrire(M, "actePlusFort    = %s", a->actePlusFort_->lireValeur());
    if (a->typeAssociation_) Trace::ecrire(M, "typeAssociation = %s", a->typeAssociation_->lireValeur());
    Trace::ecrire(M, "topDebrayage    = %s", vraiFaux(a->topDebrayage_));
    for (std::size_t i = 0; i < a->lignes_.size(); ++i)
      if (const Code* acte = a->lignes_[i]->lireActe())
        Trace::ecrire(M, "acte[%zu]         = %s (ligne %ld)", i, acte->lireValeur(), numeroDe(a->lignes_[i]));
  }
}

// ---- sessions and per-date groups ----

template <class L>
bool SeanceDe<L>::estEffectueeMemeDate(const L& ligne) const {
  return memeDate(dateDe(ligne), *date_);
}

template <>
void SeanceDe<LigneCCAM>::ajouterLigne(LigneCCAM* ligne) {
  this->ajouter(ligne);
  ligne->fixerSeance(this);
}

// No pointer back to the group, unlike the CCAM version above: a CCAM line is also put in one of
// these per-date groups and must keep the pointer to its own Seance.
template <>
void SeanceDe<LigneActe>::ajouterLigne(LigneActe* ligne) {
  this->ajouter(ligne);
}

namespace {

// The code a session dump shows of a line: its act; a per-date group shows the prestation.
const Code* codeMontre(const LigneCCAM& l) { return l.lireActe(); }
const Code* codeMontre(const LigneActe& l) { return l.lirePrestation(); }

}  // namespace

template <class L>
void SeanceDe<L>::dump(bool tous) const {
  for (const SeanceDe* s = this; s != nullptr; s = tous ? s->suivante() : nullptr) {
    Trace::ecrire(M, "Seance n\xB0 %ld::dump", static_cast<long>(s->numero_.lireValeur()));
    Trace::ecrire(M, "date         = %s", s->date_->lireValeur());
    Trace::ecrire(M, "topDebrayage = %s", vraiFaux(s->topDebrayage_));
    for (std::size_t i = 0; i < s->lignes_.size(); ++i)
      if (const Code* c = codeMontre(*s->lignes_[i]))
        Trace::ecrire(M, "acte[%zu] = %s (ligne = %ld)", i, c->lireValeur(), numeroDe(s->lignes_[i]));
    if (s->seanceExoneree_) Trace::ecrire(M, "seanceExoneree = %s", s->seanceExoneree_->lireValeur());
  }
}

template class SeanceDe<LigneCCAM>;
template class SeanceDe<LigneActe>;

// ---- Facture ----

Facture::Facture(const Facture& autre) { *this = autre; }

Facture& Facture::operator=(const Facture& autre) {
  if (this == &autre) return *this;
  // Chains go before the lines are replaced, since releasing them writes to the lines and the
  // groups point to the lines' values.
  viderChaines();
  numeroPS_ = autre.numeroPS_;
  conventionPS_ = autre.conventionPS_;
  specialitePS_ = autre.specialitePS_;
  agrementRadio_ = autre.agrementRadio_;
  caissePS_ = autre.caissePS_;
  dateNaissance_ = autre.dateNaissance_;
  tiersPayant_ = autre.tiersPayant_;
  natureAssurance_ = autre.natureAssurance_;
  lignes_.clear();
  // Lowered first because ajouterLigne can only raise it.
  topDebrayage_ = false;
  for (const auto& l : autre.lignes_) ajouterLigne(l->dupliquer());
  // A duplicate may carry its source's association and session pointers; resetting them keeps the
  // copy from referring to the other invoice's groups.
  oublierGroupes();
  topDebrayage_ = topDebrayage_ || autre.topDebrayage_;
  // The source's chains hold the source's lines: the copy's are made over its own.
  if (autre.associations_) grouperParAssociations();
  if (autre.seances_ || autre.seancesDepl_) grouperParDates();
  return *this;
}

Facture::~Facture() { viderChaines(); }

void Facture::viderChaines() {
  clearAssociations();
  clearSeances();
  seancesDepl_.reset();
}

// The lines' pointers are reset before the chain is destroyed, so none is left pointing to a freed
// association. The type test is what makes the cast valid.
void Facture::clearAssociations() {
  for (const auto& l : lignes_)
    if (l->type() == LigneActe::CCAM) static_cast<LigneCCAM*>(l.get())->fixerAssociation(nullptr);
  associations_.reset();
}

// seancesDepl_ is left alone: its groups set no pointer in the lines, so viderChaines and
// grouperParDates reset it directly.
void Facture::clearSeances() {
  for (const auto& l : lignes_)
    if (l->type() == LigneActe::CCAM) static_cast<LigneCCAM*>(l.get())->fixerSeance(nullptr);
  seances_.reset();
}

void Facture::copyAssociations(const AssociationCCAM* a) {
  clearAssociations();
  if (a != nullptr) associations_ = std::make_unique<AssociationCCAM>(*a);
}

void Facture::copySeances(const Seance* s) {
  clearSeances();
  if (s != nullptr) seances_ = std::make_unique<Seance>(*s);
}

void Facture::ajouterLigne(std::unique_ptr<LigneActe> ligne) {
  if (ligne == nullptr) return;
  // The flag is read before the move on the next line, which leaves ligne null.
  if (ligne->topDebrayage()) topDebrayage_ = true;
  lignes_.push_back(std::move(ligne));
}

void Facture::copyLignes(const LigneActe* const* lignes, unsigned short nombre) {
  clearLignes();
  for (unsigned short i = 0; lignes != nullptr && i < nombre; ++i)
    if (lignes[i] != nullptr) ajouterLigne(lignes[i]->dupliquer());
  oublierGroupes();
}

void Facture::oublierGroupes() {
  for (const auto& l : lignes_)
    if (l->type() == LigneActe::CCAM) {
      static_cast<LigneCCAM*>(l.get())->fixerAssociation(nullptr);
      static_cast<LigneCCAM*>(l.get())->fixerSeance(nullptr);
    }
}

void Facture::clearLignes() {
  // The chains refer to the lines and to their values: they go first.
  viderChaines();
  lignes_.clear();
}

// Example: CCAM lines of the same date and numeroPS with activities 1, 4, 1 give association 1
// with the first and third lines, and association 2 with the second. Clearing first lets the call
// be repeated, with numbers starting at 1 again.
void Facture::grouperParAssociations() {
  clearAssociations();
  for (const auto& l : lignes_) {
    if (l->type() != LigneActe::CCAM) continue;
    auto* ligne = static_cast<LigneCCAM*>(l.get());
    ranger(
        associations_, ligne, [&](const AssociationCCAM& a) { return a.estAssociee(*ligne); },
        [&](const Nombre& n) {
          return std::make_unique<AssociationCCAM>(n, dateDe(*ligne), codeOuVide(ligne->lireActivite()),
                                                   codeOuVide(ligne->lireNumeroPS()));
        });
  }
}

// A CCAM line goes into both chains, any other line into seancesDepl_ alone. With a CCAM line on
// one day and another kind of line on the next, seances_ gets one element and seancesDepl_ two.
void Facture::grouperParDates() {
  clearSeances();
  seancesDepl_.reset();
  for (const auto& l : lignes_) {
    LigneActe* ligne = l.get();
    if (ligne->type() == LigneActe::CCAM) {
      auto* ccam = static_cast<LigneCCAM*>(ligne);
      ranger(
          seances_, ccam, [&](const Seance& s) { return s.estEffectueeMemeDate(*ccam); },
          [&](const Nombre& n) { return std::make_unique<Seance>(n, dateDe(*ccam)); });
    }
    ranger(
        seancesDepl_, ligne, [&](const SeanceDepl& s) { return s.estEffectueeMemeDate(*ligne); },
        [&](const Nombre& n) { return std::make_unique<SeanceDepl>(n, dateDe(*ligne)); });
  }
}

const Code* Facture::getActeCcamParent(unsigned short index) const {
  Trace::debut(M, "Facture::getActeCcamParent >> IN");
  const Code* parent = nullptr;
  if (index < lignes_.size() && lignes_[index]->lireDate() != nullptr) {
    // The test compares i before decrementing it, so the scan starts at index - 1, and index 0
    // scans nothing.
    for (unsigned short i = index; i-- > 0;) {
      if (lignes_[i]->type() != LigneActe::CCAM) continue;
      const auto* ccam = static_cast<const LigneCCAM*>(lignes_[i].get());
      if (memeDate(dateDe(*ccam), *lignes_[index]->lireDate())) parent = ccam->lireActe();
      // Stops at the nearest CCAM line above, whatever its date: if that one is of another day,
      // the result is null even when an earlier CCAM line has the right date.
      break;
    }
  }
  Trace::ecrire(M, "acteCcamParent = %s", parent != nullptr ? parent->lireValeur() : "non trouv\xE9");
  Trace::fin(M, "Facture::getActeCcamParent << OUT");
  return parent;
}

uint16_t Facture::setActeRattachement(unsigned short index) {
  Trace::debut(M, "Facture::setActeRattachement >> IN");
  uint16_t statut = vod::VOD_OK;
  if (index != 0 && index < lignes_.size()) {
    LigneActe* precedente = lignes_[index - 1].get();
    LigneActe* principale = precedente->rattachement() != nullptr ? precedente->rattachement() : precedente;
    lignes_[index]->fixerRattachement(principale);
    // The attachment is already made at this point; a different date gives an error status without
    // undoing it.
    if (!memeDate(dateDe(*lignes_[index]), dateDe(*principale))) {
      // A hex escape takes in every hex digit that follows it, so when rewording keep the next
      // character outside 0-9 and a-f, as p, the space and m are here.
      Trace::erreur(M, "D\xE9placement pas \xE0 la m\xEAme date que la prestation de rattachement.");
      statut = regles::REGLES_ERR_DATE_RATTACHEMENT;
    }
  }
  Trace::fin(M, "Facture::setActeRattachement << OUT : cr = 0x%04X", statut);
  return statut;
}

void Facture::dump() const {
  Trace::debut(M, "Facture::dump >> IN");
  // Values that are not set write no line, so an absent value can be told from an empty one.
  auto code = [](const char* format, const std::optional<Code>& c) {
    if (c) Trace::ecrire(M, format, c->lireValeur());
  };
  code("numeroPS        = %s", numeroPS_);
  code("conventionPS    = %s", conventionPS_);
  code("specialitePS    = %s", specialitePS_);
  code("agrementRadio   = %s", agrementRadio_);
  code("caissePS        = %s", caissePS_);
  if (dateNaissance_) Trace::ecrire(M, "dateNaissance   = %s", dateNaissance_->lireValeur());
  code("tiersPayant     = %s", tiersPayant_);
  code("natureAssurance = %s", natureAssurance_);
  Trace::ecrire(M, "topDebrayage    = %s", vraiFaux(topDebrayage_));
  for (const auto& l : lignes_) l->dump();
  if (associations_) associations_->dump(true);
  if (seances_) seances_->dump(true);
  Trace::fin(M, "Facture::dump << OUT");
}
