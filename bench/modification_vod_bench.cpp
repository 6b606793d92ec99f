// The act-coding referential's modifications on the test norm, beside the baseline measured in
// the same run:
// - 5,000 recorded modifications (thresholds, a modifier's value for a grid and a phase's unit
//   price in turn, one day apart), saved, then a reload of the referential that re-applies them
//   and a lookup of the modified act that re-applies its rows;
// - std::vector::push_back of 5,000 rows of the same kinds and one std::stable_sort of them by
//   date (what the journal and the re-application would cost at the least).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "constructeur_vod.h"
#include "lignes_modifications.h"
#include "modification_donnees.h"
#include "niveau_acte.h"
#include "rapport_ratios.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace {

// Times the recording, saving and re-applying of 5,000 dated changes against the bare cost of
// storing and ordering as many rows. Both benchmarks take their dates from one Norme, built at the
// first call of norme() and destroyed at exit, whose folder holds the binary table built from the
// norm's text. The first benchmark goes through that folder in a fixed order: load, modify, save,
// load again, look up. The second works in memory alone, and main pairs the two as one ratio.
constexpr int MODIFICATIONS = 5000;

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

// Consecutive days from 1 January 2025.
std::vector<Date> jours() {
  std::vector<Date> d;
  unsigned short a = 2025;
  unsigned char m = 1, j = 1;
  for (int i = 0; i < MODIFICATIONS; ++i) {
    d.emplace_back(a, m, j);
    // The day is raised before it is compared with the length of the current month: after 31
    // January it reaches 32, which is over 31, so it returns to 1 and the month becomes 2. The
    // 5,000 days end in 2038.
    if (++j > Date::nombreJoursParMois(m, a)) {
      j = 1;
      if (++m > 12) {
        m = 1;
        ++a;
      }
    }
  }
  return d;
}

struct Norme {
  std::string dossier;
  // The baseline keeps pointers to these dates while it sorts, so the vector must not change once
  // built.
  std::vector<Date> dates = jours();

  Norme() {
    std::string modele = "/tmp/vodmodif.XXXXXX";
    dossier = mkdtemp(modele.data()) != nullptr ? modele : "/tmp";
    const std::string d = THELVANE_VOD_NORME "/";
    // The lambda gives the builder the text of each file it asks for by name, read from the norm's
    // own folder.
    const vodbin::Octets o =
        vodbin::construire(lire(d + "table_v2.txt"), {}, [&](const std::string& nom) { return lire(d + nom); });
    std::ofstream(dossier + "/table_v2.vod", std::ios::binary)
        .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
  }
  ~Norme() { std::filesystem::remove_all(dossier); }

  // The temporary folder serves for both folder arguments, so the table and the saved
  // modifications lie side by side.
  uint16_t charger(Referentiel& r) const {
    return r.chargerReferentiel(dossier.c_str(), dossier.c_str(), "0304", "1000");
  }
};

const Norme& norme() {
  static const Norme n;
  return n;
}

void Modifications_puis_rechargement(benchmark::State& etat) {
  const Norme& n = norme();
  const Code acte("AAFA001"), activite("1"), phase("0"), modificateur("F");
  for (auto _ : etat) {
    // Both modification files go first, so that each iteration starts from the norm alone and not
    // from what the previous one saved. The clock runs during these deletions.
    std::filesystem::remove(n.dossier + "/modrefv2.vod");
    std::filesystem::remove(n.dossier + "/modifv2~.vod");
    {
      // This referential is destroyed at the end of the block, before the second is loaded, so the
      // later lookup depends on what was saved and not on objects still in memory.
      Referentiel r;
      if (n.charger(r) != vod::VOD_OK) std::abort();
      ModificationDonnees m(&r);
      for (int i = 0; i < MODIFICATIONS; ++i) {
        const Date& d = n.dates[static_cast<std::size_t>(i)];
        uint16_t s = 0;
        // The three kinds alternate: 1,667 thresholds, 1,667 modifier values and 1,666 unit
        // prices. For example, i = 3 sets threshold 4 to 103, i = 4 sets the modifier to 24 and i
        // = 5 sets the unit price to 205.
        switch (i % 3) {
          case 0: s = m.modifierSeuil(d, static_cast<unsigned short>(i % 4 + 1), Montant(100 + i % 50), true); break;
          case 1: s = m.modifierForfaitModificateur(modificateur, d, Montant(20 + i % 7), Nombre(1), true); break;
          default: s = m.modifierPrixUnitaire(acte, activite, phase, d, Nombre(1), Montant(200 + i % 9), true);
        }
        if (s != vod::VOD_OK) std::abort();
      }
      if (r.sauvegarderModifications() != vod::VOD_OK) std::abort();
    }
    Referentiel r;
    if (n.charger(r) != vod::VOD_OK) std::abort();
    LectureDonnees l(&r);
    NiveauActe* niveau = nullptr;
    if (l.chercherActe(acte, &niveau) != vod::VOD_OK) std::abort();
    benchmark::DoNotOptimize(niveau);
  }
}
BENCHMARK(Modifications_puis_rechargement)->Unit(benchmark::kMillisecond);

void Push_back_et_tri(benchmark::State& etat) {
  const Norme& n = norme();
  char cle[13];
  // The act key is 13 characters wide, filled with blanks and without a terminating zero: the
  // seven of the code, then six blanks.
  std::fill(cle, cle + 13, ' ');
  std::copy_n("AAFA001", 7, cle);
  for (auto _ : etat) {
    std::vector<std::unique_ptr<LigneTable>> lignes;
    std::vector<const Date*> ordre;
    for (int i = 0; i < MODIFICATIONS; ++i) {
      // Dates are taken from last to first, so the sort receives them in descending order and has
      // to move them.
      const Date& d = n.dates[static_cast<std::size_t>(MODIFICATIONS - 1 - i)];
      switch (i % 3) {
        case 0: {
          auto s = std::make_unique<ModificationSeuil>();
          s->positionSeuil = static_cast<uint16_t>(i % 4 + 1);
          s->dateEffet = d;
          s->nouveauSeuil = 100 + i % 50;
          lignes.push_back(std::move(s));
          break;
        }
        case 1: {
          auto m = std::make_unique<ModificationModificateur>();
          m->codeModificateur = 'F';
          m->codeGrille = 1;
          m->dateEffet = d;
          m->nouveauForfait = 20 + i % 7;
          lignes.push_back(std::move(m));
          break;
        }
        default:
          lignes.push_back(std::make_unique<ModificationPrixUnitaire>(cle, '1', '0', 1, d, 200.0 + i % 9));
      }
      // d refers to an element of the Norme's vector, so this pointer stays valid after the loop
      // turn ends.
      ordre.push_back(&d);
    }
    // Only the pointers are reordered; the rows keep their insertion order. The dates are all
    // different, so no ties arise.
    std::stable_sort(ordre.begin(), ordre.end(), [](const Date* a, const Date* b) { return *a < *b; });
    benchmark::DoNotOptimize(ordre.data());
    benchmark::DoNotOptimize(lignes.data());
  }
}
BENCHMARK(Push_back_et_tri)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"5,000 modifications, save and reload", "Modifications_puis_rechargement",
                          "Push_back_et_tri"}});
}
