// libFuzzer harness of the table rows and the act records: the first byte chooses what the rest
// is read as (a table of a row class, or an act record), then what was read is written back,
// copied, dumped and searched. Nothing may read or write out of bounds, leak, or allocate for a
// count the input cannot hold. The unit tests drive the same function (fuzz_tables_test.cpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ecrivain.h"
#include "lecteur.h"
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_descriptifs.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "lignes_modificateurs.h"
#include "lignes_regles.h"
#include "lignes_specialites.h"
#include "lignes_tarifs.h"
#include "lignes_textes.h"
#include "texte.h"
#include "niveau_acte.h"
#include "statuts_referentiel.h"
#include "table.h"

namespace tables_fuzz {

namespace {

// Identifiers of the row classes, and one that has none (15). New ones go at the end: a seed's
// first byte picks its identifier by place.
const unsigned short kIdentifiants[] = {0,  1,  2,  4,  14, 23, 25, 26, 27, 30, 31, 32, 33, 60, 63, 64,
                                        65, 66, 67, 68, 15, 58, 3,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                        16, 17, 18, 19, 20, 21, 22, 24, 29, 34, 44, 45, 46, 47, 48, 49,
                                        50, 51, 52, 53, 54, 55, 56, 57, 59, 61, 62, 35, 36,
                                        37, 38, 39, 40, 41, 42, 43};

// Every identifier answered by the one table read: the lookups follow blocks into it, and a
// block naming rows of another class or beyond the table must be refused.
class UneTable : public SourceTables {
 public:
  explicit UneTable(const Table* t) : t_(t) {}
  const Table* table(unsigned short) const override { return t_; }

 private:
  const Table* t_;
};

// The row's controls and lookups over the table itself.
void exercerLigne(LigneTable* ligne, const Table& t) {
  const UneTable source(&t);
  const Date date(2015, 7, 1);
  if (auto* x = dynamic_cast<Modificateur*>(ligne)) {
    x->controlerLigne(&t, &t, &t, &t, &t);
    HistoriqueAgeModificateur* a = nullptr;
    x->rechercherHistoriqueAgeModificateur(date, &a, &source);
    HistoriqueModificateurOC* oc = nullptr;
    x->rechercherHistoriqueModificateursOC(date, &oc, &source);
    ModificaGrille* g = nullptr;
    unsigned long index = 0;
    x->rechercherGrille(1, &g, index, &source);
    std::vector<ModificateurCompatible*> c;
    x->codesCompatibles(&source, c);
  } else if (auto* x = dynamic_cast<ModificaGrille*>(ligne)) {
    x->controlerLigne(&t);
    HistoriqueValeurModificateur* h = nullptr;
    x->rechercherHistoriqueValeurModificateurs(date, &h, &source);
  } else if (auto* x = dynamic_cast<RegleTarifaire*>(ligne)) {
    x->controlerLigne(&t);
    RegleGrille* g = nullptr;
    x->rechercherGrille(1, &g, &source);
  } else if (auto* x = dynamic_cast<RegleGrille*>(ligne)) {
    x->controlerLigne(&t);
    HistoriqueRegleTarifaire* h = nullptr;
    x->rechercherHistoRegleTarifaire(date, &h, &source);
  } else if (auto* x = dynamic_cast<ClasseSpecialite*>(ligne)) {
    x->controlerLigne(&t);
    HistoriqueClasseSpecialite* h = nullptr;
    x->chercherHistoriqueClasseSpecialite(date, &h, &source);
  } else if (auto* x = dynamic_cast<HistoriqueClasseSpecialite*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<SpecialiteDansClasse*> l;
    x->specialites(&source, l);
  } else if (auto* x = dynamic_cast<Specialite*>(ligne)) {
    x->controlerLigne(&t);
    HistoriqueSpecialite* h = nullptr;
    x->chercherHistoriqueSpecialite(date, &h, &source);
  } else if (auto* x = dynamic_cast<ConceptCCAM*>(ligne)) {
    x->controlerLigne(&t);
    HistoriqueConceptCCAM* h = nullptr;
    x->rechercherHistoriqueConceptCCAM(date, &h, &source);
  } else if (auto* x = dynamic_cast<HistoriqueConceptCCAM*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<ValeurConceptCCAM*> l;
    x->valeurs(&source, l);
  } else if (auto* x = dynamic_cast<ObligationCodage*>(ligne)) {
    x->controlerLigne(&t);
    DateObligationCodage* d = nullptr;
    x->rechercherDateObligationCodage(Code("1"), &d, &source);
  } else if (auto* x = dynamic_cast<JourFerieCaisse*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<JourFerieListe*> l;
    x->joursFeries(&source, l);
  } else if (auto* x = dynamic_cast<ExceptionPrioriteIndicateur*>(ligne)) {
    x->controlerLigne(&t);
    ValeurException* v = nullptr;
    x->rechercherCombinaisonException(Code("A"), &v, &source);
  } else if (auto* x = dynamic_cast<MotCle*>(ligne)) {
    x->controlerLigne(&t, &t);
    std::vector<Synonyme*> l;
    x->synonymes(&source, l);
    MotCle copie(*x);
    copie = *x;
  } else if (auto* x = dynamic_cast<ServiceDebrayable*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<ReferenceRegleEntrainantDebrayage*> l;
    x->regles(&source, l);
    ServiceDebrayable copie(*x);
    copie = *x;
  } else if (auto* x = dynamic_cast<ReferenceRegleEnErreur*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<ReferenceRegleNonVerifiable*> l;
    x->regles(&source, l);
  } else if (auto* x = dynamic_cast<DescriptifSuperGroupe*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<FilsSuperGroupe*> l;
    x->fils(&source, l);
    DescriptifSuperGroupe copie(*x);
    copie = *x;
  } else if (auto* x = dynamic_cast<FilsSuperGroupe*>(ligne)) {
    x->controlerLigne(&t, &t);
  } else if (auto* x = dynamic_cast<DescriptifGroupe*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<DescriptifChamp*> l;
    x->champs(&source, l);
  } else if (auto* x = dynamic_cast<DescriptifChamp*>(ligne)) {
    x->controlerLigne(&t);
    std::vector<ValeurAutorisee*> l;
    x->valeursAutorisees(&source, l);
  } else if (auto* x = dynamic_cast<InformationRegle*>(ligne)) {
    InformationRegle copie(*x);
    copie = *x;
  }
}

struct Fermer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Fichier = std::unique_ptr<std::FILE, Fermer>;

// Writes through `ecrire` into a bounded memory file; a full buffer is a write failure.
template <class F>
void ecrireEnMemoire(std::size_t taille, F ecrire) {
  std::vector<char> tampon(taille * 2 + 4096);
  Fichier f(fmemopen(tampon.data(), tampon.size(), "w+b"));
  if (!f) return;
  EnteteReferentiel r;
  Ecrivain e(r, f.get());
  ecrire(e);
}

void table(const uint8_t* data, size_t size, uint8_t choix) {
  const unsigned short id = kIdentifiants[choix % (sizeof kIdentifiants / sizeof kIdentifiants[0])];
  if (size < 4) return;
  // The announced number of rows comes from the input, bounded only by the table's own check.
  const uint32_t lignes = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                          static_cast<uint32_t>(data[2]) << 8 | data[3];
  std::vector<char> fichier(data + 4, data + size);
  fichier.push_back('\0');
  Fichier f(fmemopen(fichier.data(), fichier.size() - 1 == 0 ? 1 : fichier.size() - 1, "rb"));
  if (!f) return;
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  char texte[8];
  std::snprintf(texte, sizeof texte, "%03u", static_cast<unsigned>(id % 1000));
  Table t(texte, lignes, 0, Table::MODE_REFERENCE, size - 4);
  if (t.etatTable() == Table::DIFFEREE) {
    t.chargerTable(id, r, f.get());
  } else if (t.etatTable() == Table::CHARGEE) {
    t.lireTable(&l);
  }
  t.dump(0);
  ecrireEnMemoire(size, [&](Ecrivain& e) { t.ecrireTable(&e); });
  // Copies of the rows that have them, controls and lookups.
  for (uint64_t i = 0; i < t.nombreLignes() && i < 4; ++i) {
    exercerLigne(t.ligne(i), t);
    if (auto* x = dynamic_cast<Index*>(t.ligne(i))) {
      Index copie(*x);
      copie = *x;
    } else if (auto* c = dynamic_cast<Codes*>(t.ligne(i))) {
      c->controlerLigne(&t);
    } else if (auto* v = dynamic_cast<LibelleCode*>(t.ligne(i))) {
      LibelleCode copie(*v);
      copie = *v;
    }
  }
}

void acte(const uint8_t* data, size_t size) {
  std::vector<char> fichier(data, data + size);
  Fichier f(fmemopen(fichier.data(), fichier.empty() ? 1 : fichier.size(), "rb"));
  if (!f) return;
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  NiveauActe a;
  const uint16_t statut = a.lireNiveauActe(&l);
  a.dump(0);
  ecrireEnMemoire(size, [&](Ecrivain& e) { a.ecrireNiveauActe(&e); });
  NiveauActe copie(a);
  copie = a;
  if (statut != vod::VOD_OK) return;
  HistoriqueNiveauActe* h = nullptr;
  a.chercherHistorique(&h, Date(2015, 7, 1));
  for (char code : {'0', '1', '4', '9'}) {
    NiveauActivite* activite = nullptr;
    if (a.chercherActivite(code, &activite) != vod::VOD_OK) continue;
    NiveauPhase* phase = nullptr;
    if (activite->chercherNiveauPhase('0', &phase) == vod::VOD_OK) {
      HistoriqueNiveauPhase* nouvelle = nullptr;
      phase->nouvelleVersion(&nouvelle);
    }
    activite->nouvelleVersion(nullptr);
  }
}

}  // namespace

void exercer(const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (data[0] & 0x80) acte(data + 1, size - 1);
  else table(data + 1, size - 1, data[0]);
}

}  // namespace tables_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tables_fuzz::exercer(data, size);
  return 0;
}
