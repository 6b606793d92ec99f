// kobosx's invoice masking and input-zone syntax control beside plain baselines measured in the
// same run, each ratio printed at the end:
// - masking an invoice of 40 B2 records, its SHA-256 and its unmasking, beside the SHA-256 alone
//   of the same bytes;
// - the syntax control of a 64 KB input zone in blocks of 4 KB, beside one linear pass over the
//   same bytes.
// The framework runs over its real frame, its siblings bound from the build's out/lib; the
// masking decision (not built yet) is a decision by the tables.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "controle_syntaxe.h"
#include "liaison_kob.h"
#include "masquage_factures.h"
#include "rapport_ratios.h"
#include "services_attendus.h"
#include "tables_reference.h"

namespace {

// Measures invoice masking against a plain SHA-256, and input-zone syntax control against a plain
// byte sum. Small tables defined here are installed once by preparer(), through global pointers
// and row counts, before the framework's functions are called. The invoice and the zone are
// generated to fit those tables, so a change to a table row has to be matched in facture() or
// Zone. If the sibling libraries cannot be bound, the benchmarks that need the framework are
// skipped.
constexpr int ENREGISTREMENTS = 40;
constexpr std::size_t TAILLE_ZONE = 64 * 1024;
constexpr std::size_t TAILLE_BLOC = 4096;

char operations[] = "34";
TypeMasque types[] = {{0, 1, operations, 0, 0, 2, 0, 'A', '1', 100, 'M', '0'}};
// The letter and digit of each row are the ones facture() writes at offsets 0 and 35 of its
// records.
MasqueTypeB2 sortes[] = {{0, 'A', '1', 2, 0}, {0, 'B', '2', 1, 2}};
MasqueTypeChpB2 champs_masques[] = {{10, 5, '*'}, {50, 20, ' '}, {40, 2, '0'}};

ComGrp groupes[] = {{100, 31, 1, 1, 0}, {200, 31, 0, 4, 1}};
// The texts written by Zone fit these rows in order: ENTETE has 6 characters for 1 to 10, then
// come 5 for 1 to 5, exactly 8, exactly 12, and 60 for 0 to 80.
ComChpGrp champs[] = {{3, 1, 10, 1, 0, 0, 0, 0},
                      {1, 1, 5, 1, 0, 0, 0, 0},
                      {9, 8, 8, 1, 0, 0, 0, 0},
                      {5, 12, 12, 1, 0, 0, 0, 0},
                      {3, 0, 80, 0, 0, 0, 0, 0}};

// Gives the same answer for any invoice: maskable, with index 0, the only row of types.
kob::Statut decision(char, uint8_t, uint8_t*, uint64_t, uint8_t* masquable, uint16_t* indice) {
  *masquable = 1;
  *indice = 0;
  return 0;
}

const kob::ServicesFacture services{&decision, &kob::usFSEGetIdTypeB2, &kob::usLECEnteteMsgIn,
                                    &kob::usLECInsereCtxMsgIn};

// The static runs the setup once and remembers its result, so a failed binding is not tried again.
// The globals receive pointers to the arrays above, and each count must equal its array's length.
bool preparer() {
  static const bool pret = [] {
    KOB_set_dllPath(KOB_BENCH_LIB);
    if (KOB_getStatuslibrairieExtern() != 0) return false;
    kob::essai::remplacer_services_facture(&services);
    g_stTypeMasque = types;
    g_usNbPosteTabstTypeMasque = 1;
    g_stMasqueTypeB2 = sortes;
    g_usNbPosteTabstMasqueTypeB2 = 2;
    g_stMasqueTypeChpB2 = champs_masques;
    g_usNbPosteTabstMasqueTypeChpB2 = 3;
    g_stComGrp = groupes;
    g_usNbComGrp = 2;
    g_stComChpGrp = champs;
    g_usNbComChpGrp = 5;
    return true;
  }();
  return pret;
}

// Builds 40 records of 128 bytes, 5,120 in all, filled with running digits. Even records are
// marked A and 1, odd ones B and 2: record 3 gets B at byte 384 and 2 at byte 419.
std::vector<uint8_t> facture() {
  std::vector<uint8_t> f(ENREGISTREMENTS * 128);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>('0' + i % 10);
  for (int r = 0; r < ENREGISTREMENTS; ++r) {
    f[r * 128] = r % 2 == 0 ? 'A' : 'B';
    f[r * 128 + 35] = r % 2 == 0 ? '1' : '2';
  }
  return f;
}

void BM_MasquageEtSha256(benchmark::State& state) {
  if (!preparer()) return state.SkipWithError("siblings not bound");
  std::vector<uint8_t> f = facture();
  std::array<uint8_t, 32> condensat{};
  uint8_t masque = 0;
  for (auto _ : state) {
    // The three calls work on one buffer: the hash covers the masked bytes, and the next iteration
    // masks what the unmasking left.
    kob::usMasquageFactures('4', 1, f.data(), f.size(), kob::MODE_MASQUER, 2, &masque);
    kob::SHA256_Condensat(f.data(), f.size(), condensat.data());
    kob::usMasquageFactures('4', 1, f.data(), f.size(), kob::MODE_DEMASQUER, 2, &masque);
    benchmark::DoNotOptimize(condensat);
  }
  // The invoice is counted once per iteration although three calls go over it, so the rate
  // compares directly with the baseline's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

void BM_Base_Sha256Seul(benchmark::State& state) {
  if (!preparer()) return state.SkipWithError("siblings not bound");
  const std::vector<uint8_t> f = facture();
  std::array<uint8_t, 32> condensat{};
  for (auto _ : state) {
    kob::SHA256_Condensat(f.data(), f.size(), condensat.data());
    benchmark::DoNotOptimize(condensat);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

// A field is one length byte followed by its text, which limits it to 255 characters.
void ajouter_champ(std::vector<uint8_t>& g, const std::string& v) {
  g.push_back(static_cast<uint8_t>(v.size()));
  g.insert(g.end(), v.begin(), v.end());
}

// A group is its number on two bytes, high byte first, one length byte, then its fields. Group 200
// as Zone fills it holds 6 + 9 + 13 + 61 = 89 bytes, so 92 with its header.
void ajouter_groupe(std::vector<uint8_t>& z, uint16_t id, const std::vector<std::string>& champs) {
  std::vector<uint8_t> contenu;
  for (const std::string& c : champs) ajouter_champ(contenu, c);
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id));
  z.push_back(static_cast<uint8_t>(contenu.size()));  // every group below 128 bytes
  z.insert(z.end(), contenu.begin(), contenu.end());
}

// A zone of about 64 KB: group 100, then groups 200 of four fields until the zone is full.
struct Zone {
  std::vector<std::vector<uint8_t>> blocs;
  std::vector<uint8_t*> pointeurs;
  std::vector<uint64_t> tailles;
  Zone() {
    std::vector<uint8_t> z;
    ajouter_groupe(z, 100, {"ENTETE"});
    const std::string texte(60, 'T');
    // The margin of 100 exceeds one group's 92 bytes, so the zone never passes 64 KB: it stops at
    // 10 + 712 * 92 = 65,514 bytes.
    while (z.size() + 100 < TAILLE_ZONE)
      ajouter_groupe(z, 200, {"12345", "20240229", "202402291359", texte});
    // Blocks are cut without regard to groups: the group starting at byte 4,058 runs across the
    // first boundary at 4,096. The sixteenth and last block has 4,074 bytes.
    for (std::size_t o = 0; o < z.size(); o += TAILLE_BLOC)
      blocs.emplace_back(z.begin() + o, z.begin() + std::min(z.size(), o + TAILLE_BLOC));
    for (auto& b : blocs) {
      pointeurs.push_back(b.data());
      tailles.push_back(b.size());
    }
  }
  // The result only points into this Zone, which must outlive it.
  kob::ZData zdata() {
    return {static_cast<int16_t>(blocs.size()), pointeurs.data(), tailles.data()};
  }
  uint64_t taille() const {
    uint64_t t = 0;
    for (uint64_t b : tailles) t += b;
    return t;
  }
};

void BM_ControleSyntaxe(benchmark::State& state) {
  if (!preparer()) return state.SkipWithError("siblings not bound");
  Zone z;
  // One control before timing makes sure the zone is accepted; otherwise the loop would time a
  // refusal.
  if (kob::usCTControleDataIn(31, 0, z.zdata()) != 0) return state.SkipWithError("zone refused");
  for (auto _ : state) benchmark::DoNotOptimize(kob::usCTControleDataIn(31, 0, z.zdata()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.taille()));
}

void BM_Base_ParcoursLineaire(benchmark::State& state) {
  Zone z;
  for (auto _ : state) {
    uint64_t somme = 0;
    for (std::size_t b = 0; b < z.blocs.size(); ++b)
      for (uint64_t i = 0; i < z.tailles[b]; ++i) somme += z.pointeurs[b][i];
    // Keeping the sum stops the compiler from removing the pass.
    benchmark::DoNotOptimize(somme);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.taille()));
}

}  // namespace

BENCHMARK(BM_MasquageEtSha256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base_Sha256Seul)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControleSyntaxe)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base_ParcoursLineaire)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {
      {"masking + SHA-256 + unmasking of 40 records", "BM_MasquageEtSha256", "BM_Base_Sha256Seul"},
      {"syntax control of a 64 KB zone", "BM_ControleSyntaxe", "BM_Base_ParcoursLineaire"}});
}
