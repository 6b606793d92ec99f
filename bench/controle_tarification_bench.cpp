// An invoice of 20 CCAM acts priced and controlled as the application closes it, beside reading
// the same invoice's files, in the same run:
// - measure: each act's unit price set by the pricing rule (AppliquerRegleCPuActe: the
//   framework's "CCAM-37" for the act's code, activity and phase at its date, under the
//   invoice's convention and the practitioner's fund, written into the act's unit-price field),
//   then the full act-coding control of the whole invoice (ControleCompletCCAM: the request built
//   from the invoice with each act's sector and coverage classes and the fund, VOD_ControleComplet
//   over every act, the answer read, each diagnostic put to the forcing question);
// - baseline: the invoice's two files read back whole (the invoice zone as it is saved, and the
//   host's act flux that described the 20 acts), each one open, read and close.
// No aim: the figure says what pricing and control cost for an invoice against its own bytes.
//
//   build/release/out/bench/controle_tarification_bench
//
// The act-coding framework is the built actrulesosx on its test norm (fixtures/vod/norme, built
// into table_v2.vod), loaded by the application's own framework loader from an installation laid
// out here; the tariff contexts come from the practice's tables 41 and 42 (convention 1 is grid
// 2, no coverage scheme class 1). Each act is ZBAA001 (priced 11218 on grid 2 for fund 974) on a
// day of its own from 3 June 2024.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "api_vod_bench.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_api.h"
#include "constructeur_vod.h"
#include "controle_ccam.h"
#include "dossier_application.h"
#include "services_pont.h"
#include "fenetres_texte.h"
#include "prix_ccam.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "zone_groupes.h"

namespace {

constexpr int kActes = 20;
constexpr const char* kCode = "ZBAA001";

[[noreturn]] void echec(const std::string& quoi) {
  std::fprintf(stderr, "%s\n", quoi.c_str());
  std::abort();
}

// A groups data zone written group after group (every field below 128 bytes).
void groupe(std::vector<uint8_t>& z, uint16_t id, const std::vector<std::string>& champs) {
  std::vector<uint8_t> contenu;
  for (const std::string& c : champs) {
    contenu.push_back(static_cast<uint8_t>(c.size()));
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id & 0xFF));
  if (contenu.size() >= 0x80) {
    z.push_back(0x82);
    z.push_back(static_cast<uint8_t>(contenu.size() >> 8));
  }
  z.push_back(static_cast<uint8_t>(contenu.size() & 0xFF));
  z.insert(z.end(), contenu.begin(), contenu.end());
}

// Day `n` (0 on 3 June 2024) as AAAAMMJJ.
std::string jour(int n) {
  int m = 6, j = 3 + n;
  if (j > 30) {
    j -= 30;
    m = 7;
  }
  char d[16];
  std::snprintf(d, sizeof d, "2024%02d%02d", m, j);
  return d;
}

// The invoice as the act entry leaves it before closing: practitioner, beneficiary, fund,
// pathway, then per act its line (fee 11218, unit price not yet set), its fee detail and its
// CCAM detail, then the totals.
std::vector<uint8_t> facture() {
  std::vector<uint8_t> z;
  groupe(z, 1100, {"1", "0"});
  groupe(z, 1120, {"12345678", "9", "NOM", "PRENOM", "1", "01", "1", "1", "1", "", "", "L", "", "", "1A", "N", "1A"});
  groupe(z, 1130, {"1", "180017512345", "34", "198001010000", "1", "0", "", "0000", ""});
  groupe(z, 1310, {"01", "751", "0001", "", ""});
  groupe(z, 1511, {"", "N"});
  for (int i = 1; i <= kActes; ++i) {
    const std::string n = std::to_string(i);
    groupe(z, 1600, {n, "1610", n});
    groupe(z, 1610, {n, jour(i - 1) + "0000", "0", "ADC", "", "11218", "", "100", "1", "0", "", "11218", "70", "", "",
                     ""});
    groupe(z, 2020, {n, "11218"});
    groupe(z, 2100, {n, kCode, "", "1", "0", "", "", "", "", "", "", "", ""});
  }
  const std::string total = std::to_string(11218 * kActes);
  groupe(z, 1910, {"1", total, std::to_string(7853 * kActes), std::to_string(3365 * kActes), "0", "0"});
  return z;
}

// The host's act flux of the same acts (the act entry's input).
std::string flux_actes() {
  std::string t = "[Assurance]\r\nNature=10\r\nAccident=N\r\n";
  for (int i = 1; i <= kActes; ++i) {
    const std::string d = jour(i - 1);
    t += "[Prestation" + std::to_string(i) + "]\r\nDossier=D42\r\nCode_CCAM=" + kCode + "\r\nActivite=1\r\nPhase=0\r\n" +
         "Date=" + d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(2, 2) + "\r\nMontant_honoraires=112.18\r\n";
  }
  return t;
}

// The diagnostics of a run: those forced (as the act flux answers in automatic mode) and those
// reported (no forcing allowed).
int forcages = 0, signalements = 0;
int32_t forcer(int64_t, const char*, int32_t, int32_t, uint64_t) {
  ++forcages;
  return 1;
}
int32_t signaler(int64_t, const char*, const char*, int32_t) {
  ++signalements;
  return 1;
}

struct Installation {
  std::string dossier, fichier_zone, fichier_flux;
  std::vector<uint8_t> ouverte;                             // the invoice before pricing
  std::vector<uint8_t> travail = std::vector<uint8_t>(1 << 16);

  Installation() {
    std::string modele = "/tmp/controle_tarification.XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    dossier = modele;
    const std::string pratique = dossier + "/TablesApplication";
    banc_vod::installer_api(dossier);
    std::filesystem::create_directories(pratique);
    std::ofstream(pratique + "/Table41.tab") << "Table 41\r\nVersion: 1\r\n#DEBUT\r\n1,?,NEANT,2\r\n#FIN\r\n";
    std::ofstream(pratique + "/Table42.tab") << "Table 42\r\nVersion: 1\r\n#DEBUT\r\nCMU,2\r\nAUCUNE,1\r\n#FIN\r\n";
    Chemin_DefinirDossierApplicationPourTests((dossier + "/").c_str());
    RepertoireCharge_Definir("Tables", pratique.c_str());
    WritePrivateProfileString("PS", "Caisse", "974", Chemin_ProfilPrincipal());
    if (Charger_VOD() != 1) echec("the act-coding framework does not load");
    FenetresTexte_ReinitialiserPourTests();
    ServicesPont pont;
    pont.boite_message = signaler;
    Pont_DefinirServices(pont);
    // Every diagnostic forced, as the act flux answers it in automatic mode.
    ServicesControleCCAM s;
    s.DemanderForcageRegleVOD = forcer;
    ControleCCAM_DefinirServices(s);
    Mode_KOB = 0x20;
    ouverte = facture();
    fichier_zone = dossier + "/Facture.dat";
    fichier_flux = dossier + "/Actes.par";
    std::ofstream(fichier_zone, std::ios::binary)
        .write(reinterpret_cast<const char*>(ouverte.data()), static_cast<std::streamsize>(ouverte.size()));
    std::ofstream(fichier_flux, std::ios::binary) << flux_actes();
    // The rule prices every act at the norm's price, and the control answers its diagnostics.
    tarifer_et_controler();
    attendu = {resultat, forcages, signalements};
    std::fprintf(stderr, "full control of %d acts: %s, %d diagnostics forced, %d reported\n", kActes,
                 resultat == 1 ? "passed" : "refused", forcages, signalements);
    if (forcages + signalements == 0 && resultat != 1) echec("the full control did not run");
    const uint8_t* v = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(1610, kActes, 11, ZoneFacture.donnees, ZoneFacture.utilise, &v, &l) != 1 ||
        std::string(reinterpret_cast<const char*>(v), l) != "11218")
      echec("the last act is not priced at the norm's 11218");
  }
  ~Installation() {
    Terminer_VOD();
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
  }

  // The invoice from its state before pricing: each act priced, then the full control; true when
  // the control gave the same answer and diagnostics as the first run.
  struct Issue {
    int32_t resultat;
    int forcages, signalements;
  };
  Issue attendu{};
  int32_t resultat = 0;
  // Wall time of the pricing and of the control since the last reset (milliseconds).
  double duree_prix = 0, duree_controle = 0;
  bool tarifer_et_controler() {
    forcages = signalements = 0;
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(travail.data(), ouverte.data(), ouverte.size());
    uint64_t utilise = ouverte.size();
    for (int i = 1; i <= kActes; ++i)
      utilise += static_cast<uint64_t>(AppliquerRegleCPuActe(1610, i, travail.data(), travail.size(), utilise));
    ZoneFacture = ZoneGroupes{travail.data(), travail.size(), utilise, 0};
    const auto t1 = std::chrono::steady_clock::now();
    resultat = ControleCompletCCAM(0, ZoneFacture.donnees, ZoneFacture.utilise);
    const auto t2 = std::chrono::steady_clock::now();
    duree_prix += std::chrono::duration<double, std::milli>(t1 - t0).count();
    duree_controle += std::chrono::duration<double, std::milli>(t2 - t1).count();
    return resultat == attendu.resultat && forcages == attendu.forcages && signalements == attendu.signalements;
  }
};

Installation& installation() {
  static Installation i;
  return i;
}

void Facture20Actes_TarifeeEtControlee(benchmark::State& etat) {
  Installation& i = installation();
  i.duree_prix = i.duree_controle = 0;
  for (auto _ : etat) {
    if (!i.tarifer_et_controler()) {
      etat.SkipWithError("the full control answered otherwise than on the first run");
      return;
    }
    benchmark::DoNotOptimize(ZoneFacture.utilise);
  }
  // Where the invoice's time goes (wall time, milliseconds an invoice).
  etat.counters["prix_ms"] = i.duree_prix / static_cast<double>(etat.iterations());
  etat.counters["controle_ms"] = i.duree_controle / static_cast<double>(etat.iterations());
}
BENCHMARK(Facture20Actes_TarifeeEtControlee)->Unit(benchmark::kMicrosecond);

std::size_t lire_fichier(const std::string& chemin, std::vector<char>& tampon) {
  const int f = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (f < 0) return 0;
  std::size_t n = 0;
  for (ssize_t r; (r = ::read(f, tampon.data() + n, tampon.size() - n)) > 0;) n += static_cast<std::size_t>(r);
  ::close(f);
  return n;
}

void Facture20Actes_FichiersLus(benchmark::State& etat) {
  Installation& i = installation();
  std::vector<char> tampon(1 << 16);
  for (auto _ : etat) {
    std::size_t n = lire_fichier(i.fichier_zone, tampon);
    n += lire_fichier(i.fichier_flux, tampon);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Facture20Actes_FichiersLus)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"a 20-act invoice priced and through the full act-coding control / its files read",
                          "Facture20Actes_TarifeeEtControlee", "Facture20Actes_FichiersLus"}});
}
