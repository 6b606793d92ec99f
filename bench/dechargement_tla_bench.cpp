// What kobosx does with the portable reader's unload answers once received, each beside memcpy of
// the same bytes and a hand-written reader of their fixed layout, measured in the same run, the
// ratios printed at the end:
// - 1,000 logical patient records of the test norm's function 38 (group 40: three one-character
//   fields, the number on 13, key 2, scheme 2, fund 3, centre 4; group 41: name 25, one
//   character, first name 25, one character, the date's 4 bytes, rank 1, quality 2) decoded by
//   the reading tables into groups and fields (usLECDecoderPatient); the hand-written reader
//   takes the same fields at fixed offsets, trims them by type and writes the same groups;
// - 99 invoices of 3 blocks of 1,000 bytes each, every block read for its marks
//   (usLECLireBlocFacture) and joined into its invoice's group 72 by the zone writer; the
//   hand-written reader takes the marks at fixed offsets and appends the data.
// kobosx's frame runs with the built siblings bound and the test norm's tables loaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cadre_operation.h"
#include "chargeur_tables.h"
#include "codec_zone.h"
#include "decodage_patient.h"
#include "essai_kob.h"
#include "rapport_ratios.h"
#include "recherches_lecteur.h"
#include "reponses_dechargement.h"
#include "support_test.h"

namespace {

using Octets = std::vector<uint8_t>;

constexpr int PATIENTS = 1000;
constexpr int FACTURES = 99, BLOCS = 3;
constexpr std::size_t DONNEES_BLOC = 1000;
constexpr std::size_t CAPACITE = 1 << 20;
constexpr uint16_t GROUPE_FACTURE = 72;
constexpr uint8_t TYPE_TEXTE = 3;

// One record answer: status, code, one more byte, then the two groups' fields back to back.
Octets enregistrement(int n) {
  std::string corps = "ABC";
  char numero[14];
  std::snprintf(numero, sizeof numero, "%013d", 1000000 + n);
  corps += numero;
  corps += "01" "01" "011" "0042";
  std::string nom = "NOM" + std::to_string(n);
  nom.resize(25, ' ');
  std::string prenom = "PRENOM";
  prenom.resize(25, ' ');
  corps += nom + "X" + prenom + "Y" + "1970" + "1" "00";
  const std::string r = std::string(3, '\0') + corps;
  return Octets(r.begin(), r.end());
}

const std::vector<Octets>& enregistrements() {
  static const std::vector<Octets> e = [] {
    std::vector<Octets> v;
    for (int i = 0; i < PATIENTS; ++i) v.push_back(enregistrement(i));
    return v;
  }();
  return e;
}

// Block b of invoice f: status, code, then (first block) a complement length of 0, the marks,
// the data.
Octets bloc_facture(int f, int b) {
  std::string r(2, '\0');
  if (b == 0) r += '\0';
  r += static_cast<char>(f == FACTURES - 1 && b == BLOCS - 1 ? 1 : 0);
  r += static_cast<char>(b == BLOCS - 1 ? 1 : 0);
  r += std::string(DONNEES_BLOC, static_cast<char>('A' + (f + b) % 26));
  return Octets(r.begin(), r.end());
}

const std::vector<Octets>& blocs_factures() {
  static const std::vector<Octets> v = [] {
    std::vector<Octets> r;
    for (int f = 0; f < FACTURES; ++f)
      for (int b = 0; b < BLOCS; ++b) r.push_back(bloc_facture(f, b));
    return r;
  }();
  return v;
}

// The frame bound and the test norm loaded for the whole run.
struct Cadre {
  std::unique_ptr<kob::test::Lie> lie = std::make_unique<kob::test::Lie>();
  bool pret = false;
  Cadre() {
    if (lie->statut() != 0) return;
    VersionsPdT versions{"0812", "                ", "0800"};
    if (usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions) != 0) return;
    kob::etat_initialisation().usEtatInitialisation = 0;
    pret = true;
  }
  ~Cadre() {
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    usGTSupprTables();
  }
};
std::unique_ptr<Cadre>& cadre_courant() {
  static std::unique_ptr<Cadre> c;
  return c;
}
bool cadre_pret() {
  if (!cadre_courant()) cadre_courant() = std::make_unique<Cadre>();
  return cadre_courant()->pret;
}

// ---- Patients ---------------------------------------------------------------------------------

// The records decoded into `sortie`: the bytes written, or -1 when one is refused.
int64_t decoder_patients(Octets& sortie) {
  uint8_t* bloc = sortie.data();
  uint64_t taille = sortie.size();
  kob::DecodagePatients e;
  e.zone = kob::ZData{1, &bloc, &taille};
  for (const Octets& r : enregistrements())
    if (kob::usLECDecoderPatient(&e, r.data(), r.size()) != 0) return -1;
  return static_cast<int64_t>(e.fin.szPosDansMatrice);
}

void BM_decodage_1000_patients(benchmark::State& state) {
  if (!cadre_pret()) return state.SkipWithError("frame not ready");
  Octets sortie(CAPACITE);
  for (auto _ : state) {
    const int64_t n = decoder_patients(sortie);
    if (n < 0) return state.SkipWithError("record refused");
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_decodage_1000_patients)->Unit(benchmark::kMicrosecond);

void BM_memcpy_1000_patients(benchmark::State& state) {
  Octets sortie(CAPACITE);
  for (auto _ : state) {
    std::size_t p = 0;
    for (const Octets& r : enregistrements()) {
      std::memcpy(sortie.data() + p, r.data(), r.size());
      p += r.size();
    }
    benchmark::DoNotOptimize(sortie.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memcpy_1000_patients)->Unit(benchmark::kMicrosecond);

// A hand-written writer of one-byte lengths (every field and group here is under 128 bytes).
struct Ecrivain {
  uint8_t* o;
  std::size_t p = 0, groupe = 0;
  void ouvrir(uint16_t id) {
    o[p++] = static_cast<uint8_t>(id >> 8);
    o[p++] = static_cast<uint8_t>(id);
    groupe = p++;
  }
  void champ(const uint8_t* d, std::size_t n) {
    o[p++] = static_cast<uint8_t>(n);
    std::memcpy(o + p, d, n);
    p += n;
  }
  void fermer() { o[groupe] = static_cast<uint8_t>(p - groupe - 1); }
  void numerique(const uint8_t* d, std::size_t n) {
    std::size_t z = 0;
    while (z + 1 < n && d[z] == '0') ++z;
    champ(d + z, n - z);
  }
  void texte(const uint8_t* d, std::size_t n) {
    while (n > 0 && d[n - 1] == ' ') --n;
    champ(d, n);
  }
  void date12(const uint8_t* d, std::size_t n) {
    uint8_t t[12];
    std::memcpy(t, d, n);
    std::memset(t + n, '0', 12 - n);
    champ(t, 12);
  }
};

std::size_t lire_patients_fixe(Octets& sortie) {
  Ecrivain w{sortie.data()};
  for (const Octets& r : enregistrements()) {
    const uint8_t* d = r.data() + 3;
    w.ouvrir(40);
    for (int i = 0; i < 3; ++i) w.texte(d + i, 1);
    w.numerique(d + 3, 13);
    w.numerique(d + 16, 2);
    w.numerique(d + 18, 2);
    w.numerique(d + 20, 3);
    w.numerique(d + 23, 4);
    w.fermer();
    w.ouvrir(41);
    w.texte(d + 27, 25);
    w.texte(d + 52, 1);
    w.texte(d + 53, 25);
    w.texte(d + 78, 1);
    w.date12(d + 79, 4);
    w.numerique(d + 83, 1);
    w.numerique(d + 84, 2);
    w.fermer();
  }
  return w.p;
}

void BM_lecture_fixe_1000_patients(benchmark::State& state) {
  Octets sortie(CAPACITE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lire_patients_fixe(sortie));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_lecture_fixe_1000_patients)->Unit(benchmark::kMicrosecond);

// ---- Invoices ---------------------------------------------------------------------------------

void BM_jonction_99_factures(benchmark::State& state) {
  if (!cadre_pret()) return state.SkipWithError("frame not ready");
  Octets sortie(CAPACITE);
  for (auto _ : state) {
    uint8_t* bloc = sortie.data();
    uint64_t taille = sortie.size();
    const kob::ZData zone{1, &bloc, &taille};
    kob::PositionZData fin{}, groupe{}, champ{};
    std::size_t i = 0;
    for (int f = 0; f < FACTURES; ++f) {
      usMANAddGroupeDataOut(GROUPE_FACTURE, &fin, &groupe, &champ, zone);
      for (int b = 0; b < BLOCS; ++b) {
        const Octets& r = blocs_factures()[i++];
        kob::BlocFacture lu;
        if (kob::usLECLireBlocFacture(r.data(), r.size(), b == 0, &lu) != 0 ||
            usMANAddSegmentDansDataOut(r.data() + lu.debut_donnees, r.size() - lu.debut_donnees, 0, TYPE_TEXTE,
                                       b == 0 ? 0 : 1, &champ, zone, groupe, &fin) != 0)
          return state.SkipWithError("block refused");
      }
    }
    benchmark::DoNotOptimize(fin);
  }
}
BENCHMARK(BM_jonction_99_factures)->Unit(benchmark::kMicrosecond);

void BM_memcpy_99_factures(benchmark::State& state) {
  Octets sortie(CAPACITE);
  for (auto _ : state) {
    std::size_t p = 0;
    for (const Octets& r : blocs_factures()) {
      std::memcpy(sortie.data() + p, r.data(), r.size());
      p += r.size();
    }
    benchmark::DoNotOptimize(sortie.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memcpy_99_factures)->Unit(benchmark::kMicrosecond);

// The marks at fixed offsets and the data appended: group number, a 3-byte group length and a
// 3-byte field length patched when the invoice ends.
void BM_lecture_fixe_99_factures(benchmark::State& state) {
  Octets sortie(CAPACITE);
  for (auto _ : state) {
    uint8_t* o = sortie.data();
    std::size_t p = 0, i = 0;
    uint8_t dernier = 0;
    for (int f = 0; f < FACTURES; ++f) {
      o[p++] = 0;
      o[p++] = GROUPE_FACTURE;
      const std::size_t lg_groupe = p;
      p += 4;
      const std::size_t lg_champ = p;
      p += 4;
      for (int b = 0; b < BLOCS; ++b) {
        const Octets& r = blocs_factures()[i++];
        const std::size_t debut = b == 0 ? 5 + r[2] : 4;
        dernier = r[debut - 2];
        std::memcpy(o + p, r.data() + debut, r.size() - debut);
        p += r.size() - debut;
      }
      const std::size_t n = p - lg_champ - 4;
      o[lg_champ] = 0x83;
      o[lg_champ + 1] = static_cast<uint8_t>(n >> 16);
      o[lg_champ + 2] = static_cast<uint8_t>(n >> 8);
      o[lg_champ + 3] = static_cast<uint8_t>(n);
      const std::size_t g = p - lg_groupe - 4;
      o[lg_groupe] = 0x83;
      o[lg_groupe + 1] = static_cast<uint8_t>(g >> 16);
      o[lg_groupe + 2] = static_cast<uint8_t>(g >> 8);
      o[lg_groupe + 3] = static_cast<uint8_t>(g);
    }
    benchmark::DoNotOptimize(dernier);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_lecture_fixe_99_factures)->Unit(benchmark::kMicrosecond);

}  // namespace

// Both patient readers must write the same bytes for their times to compare.
void verifier_patients() {
  if (!cadre_pret()) return;
  Octets a(CAPACITE), b(CAPACITE);
  const int64_t n = decoder_patients(a);
  const std::size_t m = lire_patients_fixe(b);
  std::printf("patient records: the decoder's %lld bytes %s the hand-written reader's %zu\n",
              static_cast<long long>(n),
              n == static_cast<int64_t>(m) && std::memcmp(a.data(), b.data(), m) == 0 ? "equal" : "DIFFER from", m);
}

int main(int argc, char** argv) {
  verifier_patients();
  const int r = banc::executer(
      argc, argv,
      {{"1000 patient records decoded", "BM_decodage_1000_patients", "BM_memcpy_1000_patients"},
       {"1000 patient records decoded", "BM_decodage_1000_patients", "BM_lecture_fixe_1000_patients"},
       {"99 invoices x 3 blocks joined", "BM_jonction_99_factures", "BM_memcpy_99_factures"},
       {"99 invoices x 3 blocks joined", "BM_jonction_99_factures", "BM_lecture_fixe_99_factures"}});
  cadre_courant().reset();
  return r;
}
