/*
 * Runs card-system calls of the kobosx framework for the application. A wrapper hands its
 * arguments, as a lambda, to one of four frames: card reads, one-zone calls, invoices cut into FSE
 * and DRE parts, and terminal calls with block arrays. The frame empties the outputs, marks the
 * call, chooses a route and lets appeler find the function there, a missing one becoming a status.
 * The simulation case and the remote operations are shared state set beforehand; profile keys are
 * read again at each call. Reads can also be recorded to case files, which a later simulation
 * replays.
 */
#include "appels_kob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appel_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "kobosx_fonctions.h"
#include "profils.h"
#include "services_pont.h"
#include "traces.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSectionKorum = "KORUM-Orbile";
constexpr uint16_t kStatutMemoire = 0xF801;
constexpr uint16_t kErreurLecteurDefaut = 1024;
constexpr uint16_t kErreurCPSDefaut = 0xF001;
constexpr uint16_t kStatutOBDAbsent = 0xF011;
constexpr std::size_t kMorceauSimulation = 128;

// Group ids heading the two parts of an invoice zone.
constexpr int32_t kTeteFSE = 150;
constexpr int32_t kTeteDRE = 160;
constexpr int32_t kTeteFSESecurisation = 154;
constexpr int32_t kTeteDRESecurisation = 164;

struct EtatAppels {
  // 0 means no case. Another value can make reads replay a file and other calls succeed with
  // nothing or answer a fixed status, while the kSansCas calls that do not test it themselves run
  // as usual.
  int32_t cas_simulation = 0;
  RoutesDistantes routes;
};

EtatAppels& etat() {
  static EtatAppels e;
  return e;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

// The profile value is cut to 16 bits, so a configured 65537 gives status 1.
uint16_t parametre_statut(const char* cle, uint16_t defaut) {
  return static_cast<uint16_t>(GetPrivateProfileInt(Ini_SectionParametres(), cle, defaut, profil()));
}

// Only the first character counts, and only a to z are raised: "group" and "G" both give 'G'. An
// empty value gives the null character, which matches no letter.
char lettre_fse(const char* cle, const char* defaut) {
  char valeur[8];
  GetPrivateProfileString("FSE", cle, defaut, valeur, sizeof valeur, profil());
  return static_cast<char>(valeur[0] >= 'a' && valeur[0] <= 'z' ? valeur[0] - 'a' + 'A'
                                                                  : valeur[0]);
}

enum class Route { distante, pair, cas, framework };

// Which routes a wrapper may take after the remote one.
struct Regle {
  bool pair_sauf_cas;  // the peer is skipped while a simulation case is set
  bool cas;            // the simulation case is a route of this call
};
// For reads, a simulation case takes precedence over the peer, so recorded cards can be replayed
// while Accept_APIKW is set.
constexpr Regle kLecture{true, true};
constexpr Regle kAvecCas{false, true};
// The case plays no part in the routing; deux_parties and Appel_KOB_TraduireARL test it before
// they get here, the others ignore it.
constexpr Regle kSansCas{false, false};

// Read at every call: a change takes effect at the next call.
Route choisir_route(Regle regle) {
  // With Accept_APIKW on, Connect_APIKW off and case 7 set, a kLecture call goes to the case file,
  // a kAvecCas call and a kSansCas call to the peer. With Connect_APIKW on, all three go to the
  // remote API, whatever the case.
  const int32_t cas = etat().cas_simulation;
  if (Ini_LireOuiNon(kSectionKorum, "Connect_APIKW", 0, profil()) == 1) return Route::distante;
  if (Ini_LireOuiNon(kSectionKorum, "Accept_APIKW", 0, profil()) == 1 &&
      !(regle.pair_sauf_cas && cas != 0))
    return Route::pair;
  if (regle.cas && cas != 0) return Route::cas;
  return Route::framework;
}

// The caller's two output pointers. Either may be null for a call that returns no zone, so vider
// and vide test both before use.
struct Sortie {
  uint8_t** zone;
  uint64_t* taille;

  void vider() const {
    if (zone != nullptr) *zone = nullptr;
    if (taille != nullptr) *taille = 0;
  }
  bool vide() const {
    return zone == nullptr || *zone == nullptr || taille == nullptr || *taille == 0;
  }
};

// Remote API and reader peer are answered by protocols not part of this build: the call fails
// visibly instead of passing for done.
uint16_t route_indisponible(Route route, const char* fonction) {
  Trace_Analyse("%s : route %s non disponible\n", fonction,
                route == Route::distante ? "API distante" : "lecteur pair");
  return KOB_APPEL_ROUTE_INDISPONIBLE;
}

// sans_effet is for functions that the remote API does not act on: that route answers before
// looking for an operation. The peer route pays no attention to it.
enum class Distant { appel, sans_effet };

// The operation installed for the function on a remote route; null when none.
void* fonction_route(Route route, const char* fonction) {
  const RoutesDistantes& r = etat().routes;
  const RouteDistante_Fonction chercher = route == Route::distante ? r.api_distante : r.lecteur_pair;
  return chercher != nullptr ? chercher(fonction) : nullptr;
}

// One call on the chosen route (the case route of the calls without recording: empty, 0).
// `appel` receives kobosx's function.
template <typename F, typename Appel>
uint16_t appeler(Route route, const char* fonction, uint16_t non_ouvert, Distant distant,
                 Appel&& appel) {
  switch (route) {
    case Route::distante:
      if (distant == Distant::sans_effet) {
        Trace_Analyse("%s : sans effet sur l'API distante\n", fonction);
        return KOB_APPEL_DISTANT_SANS_EFFET;
      }
      [[fallthrough]];
    case Route::pair:
      // The cast is not checked: an operation installed for a name must have exactly the signature
      // F of the framework function, since the same lambda calls either.
      if (const auto f = reinterpret_cast<F>(fonction_route(route, fonction))) return appel(f);
      return route_indisponible(route, fonction);
    // Reached from appel_marque with kAvecCas only: lecture and appel_tla deal with the case
    // themselves. The outputs are already empty, so the caller sees success without a zone.
    case Route::cas:
      return 0;
    case Route::framework:
      break;
  }
  const auto f = reinterpret_cast<F>(Fonction_KOB(fonction));
  return f == nullptr ? non_ouvert : appel(f);
}

// The frame of a one-zone call: outputs emptied, call marked, route chosen and called.
template <typename F, typename Appel>
uint16_t appel_marque(const char* fonction, Regle regle, uint16_t non_ouvert, Distant distant,
                      Sortie sortie, Appel&& appel) {
  // Done first, so that a call that fails before reaching any function leaves null and 0 and not a
  // zone from an earlier call.
  sortie.vider();
  // No return may come between this and AppelKOB_Fin: the record would stay in the profile and
  // pass for a workstation stopped inside a call.
  AppelKOB_Debut();
  const uint16_t statut = appeler<F>(choisir_route(regle), fonction, non_ouvert, distant, appel);
  AppelKOB_Fin();
  return statut;
}

// Case number to record a read under: `Image_a_enregistrer`, default `Cas_simu_a_enregistrer`.
int32_t cas_image() {
  // One key is the default of the other. Cas_simu_a_enregistrer=5 alone gives 5; adding
  // Image_a_enregistrer=0 gives 0, which turns the recording of card images off while the
  // configuration is still recorded under 5.
  const uint32_t cas = GetPrivateProfileInt(Ini_SectionParametres(), "Cas_simu_a_enregistrer", 0,
                                            profil());
  return static_cast<int32_t>(GetPrivateProfileInt(Ini_SectionParametres(), "Image_a_enregistrer",
                                                   static_cast<int32_t>(cas), profil()));
}

void enregistrer(int32_t cas, const char* prefixe, Sortie sortie) {
  // Case 0 means no recording. The write's status is dropped, so a failed recording does not
  // change the read's result. The pointers are used untested because lecture comes here only with
  // a non-empty output.
  if (cas != 0)
    EcrireFichierSimulation(cas, prefixe, parametre_statut("Erreur_lecteur", kErreurLecteurDefaut),
                            *sortie.zone, *sortie.taille);
}

// The frame of a card read: the case route reads the recorded case; the output, when there is
// one, is post-processed on every route.
template <typename F, typename Appel, typename Apres>
uint16_t lecture(const char* fonction, const char* prefixe, uint16_t statut_absent, Sortie sortie,
                 Appel&& appel, Apres&& apres) {
  sortie.vider();
  AppelKOB_Debut();
  const Route route = choisir_route(kLecture);
  const uint16_t statut =
      route == Route::cas
          ? LireFichierSimulation(etat().cas_simulation, prefixe, statut_absent, sortie.zone,
                                  sortie.taille)
          : appeler<F>(route, fonction, KOB_APPEL_NON_OUVERT_LECTURE, Distant::appel, appel);
  // The output decides, not the status: a zone returned with an error is processed too. So is a
  // replayed one: with case 3 replayed and case 4 to be recorded, Conf003.sim is copied into
  // Conf004.sim.
  if (!sortie.vide()) apres();
  AppelKOB_Fin();
  return statut;
}

// A view into the caller's zone, not a copy; length 0 means that the part is absent.
struct Partie {
  const uint8_t* debut = nullptr;
  uint64_t longueur = 0;
};

// The FSE part runs from the first FSE head group to the first DRE head group (or the end);
// the DRE part from the first DRE head group to its second occurrence (or the end).
void decouper(const uint8_t* zone, uint64_t longueur, int32_t tete_fse, int32_t tete_dre,
              Partie& fse, Partie& dre) {
  if (zone == nullptr) return;
  // Offsets into the zone, where a group that is not found must give the length. In 500 bytes with
  // heads at 0 and 300 and no second DRE head, they are 0, 300 and 500: the FSE part takes 300
  // bytes and the DRE part 200.
  const uint64_t debut_fse = KOB_Find_struct(tete_fse, 1, zone, longueur);
  const uint64_t debut_dre = KOB_Find_struct(tete_dre, 1, zone, longueur);
  const uint64_t fin_dre = KOB_Find_struct(tete_dre, 2, zone, longueur);
  // A part whose start is not before its end keeps its empty default; an FSE head lying after the
  // DRE head thus gives no FSE part.
  if (debut_fse < debut_dre) fse = Partie{zone + debut_fse, debut_dre - debut_fse};
  if (debut_dre < fin_dre) dre = Partie{zone + debut_dre, fin_dre - debut_dre};
}

// Sends the FSE part, then the DRE part when the FSE part gave 0, each on the route chosen at
// its own call; joins their outputs into one block of the system allocator. A zone with neither
// part (no head group, or none with bytes) is one call with the whole zone.
template <typename Envoi>
uint16_t deux_parties(int32_t tete_fse, int32_t tete_dre, const uint8_t* zone, uint64_t longueur,
                      Sortie sortie, Envoi&& envoyer) {
  sortie.vider();
  // Ahead of the marker and of the routing, so a simulation case wins even over the remote API:
  // status 0 and an empty output.
  if (etat().cas_simulation != 0) return 0;
  AppelKOB_Debut();
  Partie fse;
  Partie dre;
  decouper(zone, longueur, tete_fse, tete_dre, fse, dre);
  // A zone that holds neither part is sent whole, once: the route then answers its own error
  // for it, where nothing sent would pass for an invoice signed or secured.
  if (fse.longueur == 0 && dre.longueur == 0) fse = Partie{zone, zone != nullptr ? longueur : 0};
  uint16_t statut = 0;
  uint8_t* sorties[2] = {};
  uint64_t tailles[2] = {};
  // The second half of the test covers an empty or null zone: both lengths are 0, yet one call
  // must be made for the route to give its error.
  if (fse.longueur != 0 || dre.longueur == 0)
    statut = envoyer(choisir_route(kSansCas), fse, &sorties[0], &tailles[0]);
  if (statut == 0 && dre.longueur != 0)
    statut = envoyer(choisir_route(kSansCas), dre, &sorties[1], &tailles[1]);

  const uint64_t total = tailles[0] + tailles[1];
  // Joined whatever the status: if the FSE part returned 200 bytes and the DRE part failed with
  // none, the caller gets those 200 bytes together with the failure.
  if (total != 0 && sortie.zone != nullptr && sortie.taille != nullptr) {
    auto* bloc = static_cast<uint8_t*>(std::malloc(total));
    if (bloc == nullptr) {
      statut = kStatutMemoire;
    } else {
      if (tailles[0] != 0) std::memcpy(bloc, sorties[0], tailles[0]);
      if (tailles[1] != 0) std::memcpy(bloc + tailles[0], sorties[1], tailles[1]);
      *sortie.zone = bloc;
      *sortie.taille = total;
    }
  }
  // The bytes now live in the joined block, so the parts' own outputs are released here, also
  // after a failure.
  for (uint8_t* s : sorties) Appel_KOB_LibererZoneMem(s);
  AppelKOB_Fin();
  return statut;
}

std::string chemin_simulation(int32_t cas, const char* prefixe) {
  char nom[32];
  std::snprintf(nom, sizeof nom, "%s%3.3d.sim", prefixe, cas);
  // The folder kept by the configuration load; before it, the working directory of the key.
  std::string dossier = RepertoireCharge_Lire("Simulateur");
  if (dossier.empty()) {
    char travail[1024];
    Chemin_RepertoireTravail("Simulateur", travail, sizeof travail);
    dossier = travail;
  }
  return dossier + "/" + nom;
}

}  // namespace

// Replaces the two lookups together and returns the previous pair for the caller to restore. A
// null lookup leaves its route without operations.
RoutesDistantes Pont_DefinirRoutesDistantes(const RoutesDistantes& routes) {
  const RoutesDistantes avant = etat().routes;
  etat().routes = routes;
  return avant;
}

void DefinirCasSimulation(int32_t cas) { etat().cas_simulation = cas; }
int32_t LireCasSimulation() { return etat().cas_simulation; }

uint16_t LireFichierSimulation(int32_t cas, const char* prefixe, uint16_t statut_absent,
                               uint8_t** zone, uint64_t* longueur) {
  if (zone == nullptr || longueur == nullptr) return 0xF800;
  *zone = nullptr;
  *longueur = 0;
  // Names hold three digits (prefix "CPS" and case 7 give CPS007.sim), so a case above 999 reads
  // the file of case 0.
  const int fd = ::open(chemin_simulation(cas > 999 ? 0 : cas, prefixe).c_str(),
                        O_RDONLY | O_CLOEXEC);
  if (fd < 0) return statut_absent;
  void* bloc = nullptr;
  // Full size from the start, as the file's length is not looked up. The block comes from the zone
  // allocator, so the caller must release it with Appel_KOB_LibererZoneMem.
  if (const uint16_t statut = Appel_KOB_AllouerZoneMem(&bloc, kTailleZoneSimulation);
      statut != 0 || bloc == nullptr) {
    ::close(fd);
    return statut != 0 ? statut : kStatutMemoire;
  }
  // A case file longer than the zone is read up to the zone's size.
  uint64_t lu = 0;
  while (lu < kTailleZoneSimulation) {
    const ssize_t n = ::read(fd, static_cast<uint8_t*>(bloc) + lu, kTailleZoneSimulation - lu);
    if (n <= 0) break;
    lu += static_cast<uint64_t>(n);
  }
  ::close(fd);
  *zone = static_cast<uint8_t*>(bloc);
  *longueur = lu;
  // An empty file also gives 0, with a block of length 0; lecture then skips its post-processing,
  // and the block still has to be freed.
  return 0;
}

uint16_t EcrireFichierSimulation(int32_t cas, const char* prefixe, uint16_t statut_erreur,
                                 const uint8_t* donnees, uint64_t longueur) {
  // The previous recording is kept under the .si_ name and the new one is built in a temporary
  // file, so the .sim name never shows a half-written case.
  const std::string chemin = chemin_simulation(cas, prefixe);
  std::string ancien = chemin;
  ancien.back() = '_';
  ancien[ancien.size() - 2] = 'i';  // ".sim" -> ".si_"
  std::rename(chemin.c_str(), ancien.c_str());
  std::string temporaire = chemin + ".XXXXXX";
  // mkstemp puts its own characters over the six X's, hence the writable data(). The file sits in
  // the destination folder, so the final rename stays within one file system.
  const int fd = ::mkstemp(temporaire.data());
  if (fd < 0) return statut_erreur;
  bool ecrit = true;
  for (uint64_t fait = 0; ecrit && fait < longueur;) {
    // 300 bytes go out as 128, 128 and 44. A write that takes less than its piece ends the loop
    // and counts as a failure.
    const uint64_t morceau = std::min<uint64_t>(kMorceauSimulation, longueur - fait);
    ecrit = ::write(fd, donnees + fait, morceau) == static_cast<ssize_t>(morceau);
    fait += morceau;
  }
  // close comes first in the expression so that it runs after a failed write too; an error that
  // shows only on closing also rejects the file.
  ecrit = ::close(fd) == 0 && ecrit;
  if (!ecrit || std::rename(temporaire.c_str(), chemin.c_str()) != 0) {
    std::remove(temporaire.c_str());
    return statut_erreur;
  }
  return 0;
}

uint16_t Appel_KOB_LireConfig(uint8_t** sortie, uint64_t* taille) {
  const Sortie s{sortie, taille};
  return lecture<KOB_LireConfig_t>(
      "KOB_LireConfig", "Conf", parametre_statut("Erreur_lecteur", kErreurLecteurDefaut), s,
      [&](KOB_LireConfig_t f) { return f(sortie, taille); },
      [&] {
        enregistrer(static_cast<int32_t>(GetPrivateProfileInt(
                        Ini_SectionParametres(), "Cas_simu_a_enregistrer", 0, profil())),
                    "Conf", s);
      });
}

uint16_t Appel_KOB_LireCartePS(const char* ressource_ps, const char* ressource_lecteur,
                               const char* code_porteur, uint8_t** sortie, uint64_t* taille) {
  const Sortie s{sortie, taille};
  return lecture<KOB_LireCartePS_t>(
      "KOB_LireCartePS", "CPS", parametre_statut("Erreur_CPS", kErreurCPSDefaut), s,
      [&](KOB_LireCartePS_t f) {
        return f(ressource_ps, ressource_lecteur, code_porteur, sortie, taille);
      },
      [&] { enregistrer(cas_image(), "CPS", s); });
}

uint16_t Appel_KOB_LireDroitsOrbile(const char* ressource_ps, const char* ressource_lecteur,
                                    const char* code_porteur, const char* date_reference,
                                    uint8_t** sortie, uint64_t* taille) {
  const Sortie s{sortie, taille};
  return lecture<KOB_LireDroitsOrbile_t>(
      "KOB_LireDroitsOrbile", "OBD", kStatutOBDAbsent, s,
      [&](KOB_LireDroitsOrbile_t f) {
        return f(ressource_ps, ressource_lecteur, code_porteur, date_reference, sortie, taille);
      },
      [&] {
        const char type = lettre_fse("Type", "S");
        // Recorded before the birth date is corrected, so the file keeps the zone as received and
        // a replay goes through the correction again. Types 'G' and 'I' are corrected but not
        // recorded.
        if (type != 'G' && type != 'I') enregistrer(cas_image(), "OBD", s);
        Pont_CorrigerDateNaissance(*sortie, *taille);
      });
}

uint16_t Appel_KOB_FormaterFactures(char nature, char mode_securisation, char type_flux,
                                    const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                    uint64_t* taille) {
  char mode = mode_securisation;
  // Mode '0' leaves the choice to TypeRegl: exactly "M" gives '1', anything else, a missing key
  // included, gives '5'. Mode '4' is sent as '3'; the others pass unchanged.
  if (mode == '0') {
    char regl[8];
    GetPrivateProfileString("FSE", "TypeRegl", "", regl, sizeof regl, profil());
    mode = std::strcmp(regl, "M") == 0 ? '1' : '5';
  } else if (mode == '4') {
    mode = '3';
  }
  return appel_marque<KOB_FormaterFactures_t>(
      "KOB_FormaterFactures", kAvecCas, KOB_APPEL_NON_OUVERT_LECTURE, Distant::appel,
      Sortie{sortie, taille}, [&](KOB_FormaterFactures_t f) {
        return f(nature, mode, type_flux, zone, longueur, sortie, taille);
      });
}

uint16_t Appel_KOB_ChiffrerFacture(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                   uint64_t* taille) {
  return appel_marque<KOB_ZoneVersZone_t>(
      "KOB_ChiffrerFacture", kAvecCas, KOB_APPEL_NON_OUVERT_LECTURE, Distant::sans_effet,
      Sortie{sortie, taille},
      [&](KOB_ZoneVersZone_t f) { return f(zone, longueur, sortie, taille); });
}

uint16_t Appel_KOB_SignerFactureOrbile(const char* ressource_lecteur, const uint8_t* zone,
                                       uint64_t longueur, uint8_t** sortie, uint64_t* taille) {
  return deux_parties(kTeteFSE, kTeteDRE, zone, longueur, Sortie{sortie, taille},
                      [&](Route route, const Partie& p, uint8_t** o, uint64_t* t) {
                        // o and t are the part's slots in deux_parties, not the wrapper's sortie
                        // and taille, which are filled only by the join.
                        return appeler<KOB_SignerFactureOrbile_t>(
                            route, "KOB_SignerFactureOrbile", KOB_APPEL_NON_OUVERT_LECTURE, Distant::sans_effet,
                            [&](KOB_SignerFactureOrbile_t f) {
                              return f(ressource_lecteur, p.debut, p.longueur, o, t);
                            });
                      });
}

uint16_t Appel_KOB_CalculerHashFactureAssure(const char* numero_serie, const uint8_t* zone,
                                             uint64_t longueur, uint8_t** sortie,
                                             uint64_t* taille) {
  return appel_marque<KOB_CalculerHashFactureAssure_t>(
      "KOB_CalculerHashFactureAssure", kAvecCas, KOB_APPEL_NON_OUVERT_LECTURE,
      Distant::sans_effet, Sortie{sortie, taille}, [&](KOB_CalculerHashFactureAssure_t f) {
        return f(numero_serie, zone, longueur, sortie, taille);
      });
}

uint16_t Appel_KOB_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                                 uint8_t** sortie, uint64_t* taille) {
  return appel_marque<KOB_ZoneVersZone_t>(
      "KOB_AjouterSignatureAssureFacture", kAvecCas, KOB_APPEL_NON_OUVERT_LECTURE,
      Distant::sans_effet, Sortie{sortie, taille},
      [&](KOB_ZoneVersZone_t f) { return f(zone, longueur, sortie, taille); });
}

uint16_t Appel_KOB_SignerFactureCPS(const char* ressource_ps, const char* ressource_lecteur,
                                    const char* code_porteur, char situation,
                                    const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                    uint64_t* taille) {
  return deux_parties(kTeteFSE, kTeteDRE, zone, longueur, Sortie{sortie, taille},
                      [&](Route route, const Partie& p, uint8_t** o, uint64_t* t) {
                        return appeler<KOB_SignerFactureCPS_t>(
                            route, "KOB_SignerFactureCPS", KOB_APPEL_NON_OUVERT_LECTURE, Distant::sans_effet,
                            [&](KOB_SignerFactureCPS_t f) {
                              return f(ressource_ps, ressource_lecteur, code_porteur, situation,
                                       p.debut, p.longueur, o, t);
                            });
                      });
}

uint16_t Appel_KOB_SecuriserFacture(const char* ressource_ps, const char* ressource_lecteur,
                                    const char* code_porteur, char situation,
                                    const char* numero_facture, const uint8_t* zone,
                                    uint64_t longueur, uint8_t** sortie, uint64_t* taille) {
  return deux_parties(kTeteFSESecurisation, kTeteDRESecurisation, zone, longueur,
                      Sortie{sortie, taille},
                      [&](Route route, const Partie& p, uint8_t** o, uint64_t* t) {
                        // Unlike the signing calls, securing does run on the remote API, and a
                        // closed framework gives the file status in place of the read one.
                        return appeler<KOB_SecuriserFacture_t>(
                            route, "KOB_SecuriserFacture", KOB_APPEL_NON_OUVERT_FICHIER,
                            Distant::appel, [&](KOB_SecuriserFacture_t f) {
                              return f(ressource_ps, ressource_lecteur, code_porteur, situation,
                                       numero_facture, p.debut, p.longueur, o, t);
                            });
                      });
}

uint16_t Appel_KOB_FormaterLot(uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille) {
  return appel_marque<KOB_FormaterLot_t>(
      "KOB_FormaterLot", kSansCas, KOB_APPEL_NON_OUVERT_LECTURE, Distant::appel, Sortie{sortie, taille},
      [&](KOB_FormaterLot_t f) {
        // The function takes arrays of zones; one zone is passed as arrays of length 1 held in
        // locals. Whatever it writes to them, the count included, is dropped on return.
        uint8_t* zones = zone;
        uint64_t longueurs = longueur;
        uint16_t nombre = 1;
        return f(1, &zones, &longueurs, &nombre, sortie, taille);
      });
}

uint16_t Appel_KOB_SignerLotCPS(const char* ressource_ps, const char* ressource_lecteur,
                                const char* code_porteur, char situation, const uint8_t* zone,
                                uint64_t longueur, uint8_t** sortie, uint64_t* taille) {
  return appel_marque<KOB_SignerLotCPS_t>(
      "KOB_SignerLotCPS", kSansCas, KOB_APPEL_NON_OUVERT_LECTURE, Distant::sans_effet, Sortie{sortie, taille},
      [&](KOB_SignerLotCPS_t f) {
        uint16_t nombre = 1;
        return f(ressource_ps, ressource_lecteur, code_porteur, situation, 1, zone, longueur,
                 &nombre, sortie, taille);
      });
}

uint16_t Appel_KOB_FormaterFichier(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                   uint64_t* taille) {
  return appel_marque<KOB_ZoneVersZone_t>(
      "KOB_FormaterFichier", kAvecCas, KOB_APPEL_NON_OUVERT_FICHIER, Distant::appel,
      Sortie{sortie, taille},
      [&](KOB_ZoneVersZone_t f) { return f(zone, longueur, sortie, taille); });
}

uint16_t Appel_KOB_TraduireARL(uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille) {
  const Sortie s{sortie, taille};
  // Tested here because kAvecCas would let the remote API and the peer go first; this way the case
  // wins over both and no call is marked.
  if (etat().cas_simulation != 0) {
    s.vider();
    return 0;
  }
  return appel_marque<KOB_TraduireARL_t>(
      "KOB_TraduireARL", kSansCas, KOB_APPEL_NON_OUVERT_FICHIER, Distant::appel, s,
      [&](KOB_TraduireARL_t f) {
        uint8_t* zones = zone;
        uint64_t longueurs = longueur;
        return f(1, &zones, &longueurs, sortie, taille);
      });
}

uint16_t Appel_KOB_LireDateLecteur(const char* ressource, char* date) {
  // With no zone to return, the frame has nothing to empty: a failure before the function is
  // reached leaves date as the caller had it.
  return appel_marque<KOB_DateLecteur_t>("KOB_LireDateLecteur", kSansCas,
                                         KOB_APPEL_NON_OUVERT_FICHIER, Distant::appel,
                                         Sortie{nullptr, nullptr},
                                         [&](KOB_DateLecteur_t f) { return f(ressource, date); });
}

uint16_t Appel_KOB_MajDateLecteur(const char* ressource, char* date) {
  return appel_marque<KOB_DateLecteur_t>("KOB_MajDateLecteur", kSansCas,
                                         KOB_APPEL_NON_OUVERT_FICHIER, Distant::appel,
                                         Sortie{nullptr, nullptr},
                                         [&](KOB_DateLecteur_t f) { return f(ressource, date); });
}

// ---------------------------------------------------------------------------------------------
// The portable reader terminal.

namespace {

// A joined output is a framework zone like every other output of the terminal calls, so that
// its caller frees each of them the same way (Appel_KOB_LibererZoneMem).
void* allouer_zone_kob(std::size_t taille) {
  void* zone = nullptr;
  return Appel_KOB_AllouerZoneMem(&zone, taille) == 0 ? zone : nullptr;
}

// Replaceable so that a test can make the join's allocation fail; the input blocks do not go
// through it.
void* (*g_allouer_jointure)(std::size_t) = allouer_zone_kob;

// The zone copied into framework zones of the sizes TLA_TaillesBlocs gives; freed with the
// object.
class Blocs {
 public:
  uint16_t copier(const uint8_t* zone, uint64_t longueur) {
    uint64_t tailles[kBlocsTLAMax] = {};
    // A length over kEntreeTLAMax would give -1 and copy nothing while answering 0, so appel_tla
    // must refuse it beforehand. A null zone counts as zero blocks.
    const int32_t n = zone == nullptr ? 0 : TLA_TaillesBlocs(longueur, tailles);
    uint64_t fait = 0;
    for (int32_t i = 0; i < n; ++i) {
      void* bloc = nullptr;
      const uint16_t s = Appel_KOB_AllouerZoneMem(&bloc, tailles[i]);
      if (s != 0) return s;
      if (bloc == nullptr) return kStatutMemoire;
      std::memcpy(bloc, zone + fait, tailles[i]);
      // Entered only once it is filled, so after a failure halfway nombre_ covers just the blocks
      // that exist and the destructor frees those.
      blocs_[nombre_] = static_cast<uint8_t*>(bloc);
      longueurs_[nombre_++] = tailles[i];
      fait += tailles[i];
    }
    return 0;
  }
  // The object owns its blocks and goes to the lambdas by reference: a copy would free them a
  // second time.
  ~Blocs() {
    for (int16_t i = 0; i < nombre_; ++i) Appel_KOB_LibererZoneMem(blocs_[i]);
  }
  int16_t nombre() const { return nombre_; }
  uint8_t** blocs() { return blocs_; }
  uint64_t* longueurs() { return longueurs_; }

 private:
  uint8_t* blocs_[kBlocsTLAMax] = {};
  uint64_t longueurs_[kBlocsTLAMax] = {};
  int16_t nombre_ = 0;
};

// The framework's output blocks: the room of the arrays goes in, the count filled comes back.
struct BlocsSortie {
  int16_t nombre = kBlocsTLAMax;
  uint8_t* blocs[kBlocsTLAMax] = {};
  uint64_t tailles[kBlocsTLAMax] = {};
};

enum class Entree { aucune, blocs };
enum class Jointure { aucune, blocs };

// A terminal call: the simulation case answers first (its status, no output); otherwise the
// input is copied into blocks (an input above the four blocks' room gives 1 and nothing is
// called; an allocation failure gives its status), the route is called and its output blocks
// are joined into one buffer. `appel` receives the route's function, the input blocks and the
// output blocks.
template <typename F, typename Appel>
uint16_t appel_tla(const char* fonction, uint16_t statut_cas, Sortie sortie, Entree entree,
                   const uint8_t* zone, uint64_t longueur, Jointure jointure, Appel&& appel) {
  sortie.vider();
  // Refused before the marker and the routing, so even a simulation case gives 1. A null zone
  // passes and is sent as zero blocks.
  if (entree == Entree::blocs && zone != nullptr && longueur > kEntreeTLAMax) return 1;
  AppelKOB_Debut();
  // The remote API and the peer are still considered before the case; statut_cas is the answer
  // only when the case route is chosen.
  const Route route = choisir_route(kAvecCas);
  uint16_t statut = statut_cas;
  if (route != Route::cas) {
    Blocs blocs;
    statut = entree == Entree::blocs ? blocs.copier(zone, longueur) : 0;
    if (statut == 0) {
      BlocsSortie sorties;
      bool appele = false;
      statut = appeler<F>(route, fonction, KOB_APPEL_NON_OUVERT_LECTURE, Distant::appel, [&](F f) {
        appele = true;
        return appel(f, blocs, sorties);
      });
      // A function that was never reached gave no blocks: no output at all.
      if (appele && jointure == Jointure::blocs) {
        // Joined even if the function failed, because the join is also what frees its blocks. A
        // join error replaces the status; otherwise the function's own stands.
        const uint16_t j = TLA_JoindreBlocs(sorties.nombre, sorties.blocs, sorties.tailles,
                                            sortie.zone, sortie.taille);
        if (j != 0) statut = j;
      }
    }
  }
  AppelKOB_Fin();
  return statut;
}

uint16_t erreur_lecteur() { return parametre_statut("Erreur_lecteur", kErreurLecteurDefaut); }

}  // namespace

int32_t TLA_TaillesBlocs(uint64_t longueur, uint64_t tailles[kBlocsTLAMax]) {
  if (longueur > kEntreeTLAMax) return -1;
  // For two full blocks and 10 bytes the sizes are kBlocTLAMax, kBlocTLAMax and 10, and the answer
  // is 3. Exactly one full block gives 1, with no empty block after it, because the loop needs
  // more than a block to go on; length 0 gives 0.
  int32_t n = 0;
  while (longueur > kBlocTLAMax) {
    tailles[n++] = kBlocTLAMax;
    longueur -= kBlocTLAMax;
  }
  if (longueur != 0) tailles[n++] = longueur;
  return n;
}

uint16_t TLA_JoindreBlocs(int16_t nombre, uint8_t** blocs, const uint64_t* tailles,
                          uint8_t** sortie, uint64_t* taille) {
  // A count past the arrays' room is the framework's fault: only the room is read.
  const int16_t n = std::min<int16_t>(nombre, kBlocsTLAMax);
  uint64_t total = 0;
  bool tenable = true;
  for (int16_t i = 0; i < n; ++i) {
    const uint64_t t = blocs[i] != nullptr ? tailles[i] : 0;
    // Checked for each block and not just on the sum, which huge sizes could wrap round to a small
    // value.
    if (t > kBlocTLAMax) tenable = false;
    total += t;
  }
  uint8_t* joint = nullptr;
  if (tenable && total <= kEntreeTLAMax) {
    // An empty output is still a buffer of its own, as every joined output is.
    joint = static_cast<uint8_t*>(g_allouer_jointure(total == 0 ? 1 : total));
  }
  uint64_t fait = 0;
  for (int16_t i = 0; i < n; ++i) {
    if (blocs[i] == nullptr) continue;
    // After a refused size or a failed allocation nothing is copied, but the loop still runs to
    // free the blocks.
    if (joint != nullptr && tailles[i] != 0) {
      std::memcpy(joint + fait, blocs[i], tailles[i]);
      fait += tailles[i];
    }
    Appel_KOB_LibererZoneMem(blocs[i]);
    blocs[i] = nullptr;
  }
  if (sortie != nullptr) *sortie = joint;
  if (taille != nullptr) *taille = joint != nullptr ? total : 0;
  if (joint == nullptr) return kStatutMemoire;
  // No one would receive the buffer, so it is freed at once; *taille has still been set to the
  // total.
  if (sortie == nullptr) Appel_KOB_LibererZoneMem(joint);
  return 0;
}

void TLA_DefinirAllocationPourTests(void* (*allouer)(std::size_t)) {
  g_allouer_jointure = allouer != nullptr ? allouer : allouer_zone_kob;
}

uint16_t Appel_KOB_IdentifierTLA(const char* ressource, const char* version_cdc,
                                 uint8_t** sortie, uint64_t* taille) {
  return appel_tla<KOB_IdentifierTLA_t>(
      "KOB_IdentifierTLA", 0, Sortie{sortie, taille}, Entree::aucune, nullptr, 0,
      Jointure::aucune, [&](KOB_IdentifierTLA_t f, Blocs&, BlocsSortie&) {
        return f(ressource, version_cdc, sortie, taille);
      });
}

uint16_t Appel_KOB_ChargerDonneesTLA(const char* ressource, const uint8_t* zone,
                                     uint64_t longueur) {
  // For a simulation case this and Appel_KOB_ChargerAppli answer the reader error, where the other
  // appel_tla calls answer 0: such a load does not pass for done.
  return appel_tla<KOB_ChargerTLA_t>(
      "KOB_ChargerDonneesTLA", erreur_lecteur(), Sortie{nullptr, nullptr}, Entree::blocs, zone,
      longueur, Jointure::aucune, [&](KOB_ChargerTLA_t f, Blocs& b, BlocsSortie&) {
        return f(ressource, b.nombre(), b.blocs(), b.longueurs());
      });
}

uint16_t Appel_KOB_ChargerAppli(const char* ressource, const uint8_t* zone, uint64_t longueur) {
  return appel_tla<KOB_ChargerTLA_t>(
      "KOB_ChargerAppli", erreur_lecteur(), Sortie{nullptr, nullptr}, Entree::blocs, zone,
      longueur, Jointure::aucune, [&](KOB_ChargerTLA_t f, Blocs& b, BlocsSortie&) {
        return f(ressource, b.nombre(), b.blocs(), b.longueurs());
      });
}

uint16_t Appel_KOB_ChargerFacturesPdT(const char* ressource, const char* numero_ps,
                                      const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                      uint64_t* taille) {
  return appel_tla<KOB_ChargerFacturesPdT_t>(
      "KOB_ChargerFacturesPdT", 0, Sortie{sortie, taille}, Entree::blocs, zone, longueur,
      Jointure::blocs, [&](KOB_ChargerFacturesPdT_t f, Blocs& b, BlocsSortie& o) {
        return f(ressource, numero_ps, b.nombre(), b.blocs(), b.longueurs(), &o.nombre, o.blocs,
                 o.tailles);
      });
}

uint16_t Appel_KOB_DechargerFacturesPdT(const char* ressource_ps, const char* ressource_lecteur,
                                        const char* code_porteur, const char* numero_ps,
                                        const uint8_t* zone, uint64_t longueur,
                                        uint8_t** sortie, uint64_t* taille) {
  return appel_tla<KOB_DechargerFacturesPdT_t>(
      "KOB_DechargerFacturesPdT", 0, Sortie{sortie, taille}, Entree::blocs, zone, longueur,
      Jointure::blocs, [&](KOB_DechargerFacturesPdT_t f, Blocs& b, BlocsSortie& o) {
        return f(ressource_ps, ressource_lecteur, code_porteur, numero_ps, b.nombre(), b.blocs(),
                 b.longueurs(), &o.nombre, o.blocs, o.tailles);
      });
}

uint16_t Appel_KOB_DechargerBeneficiaires(const char* ressource_ps, const char* ressource_lecteur,
                                          const char* code_porteur, const char* numero_ps,
                                          uint8_t** sortie, uint64_t* taille) {
  return appel_tla<KOB_DechargerTLA_t>(
      "KOB_DechargerBeneficiaires", 0, Sortie{sortie, taille}, Entree::aucune, nullptr, 0,
      Jointure::blocs, [&](KOB_DechargerTLA_t f, Blocs&, BlocsSortie& o) {
        return f(ressource_ps, ressource_lecteur, code_porteur, numero_ps, &o.nombre, o.blocs,
                 o.tailles);
      });
}

uint16_t Appel_KOB_DechargerFSETLA(const char* ressource_ps, const char* ressource_lecteur,
                                   const char* code_porteur, const char* numero_ps,
                                   uint8_t** sortie, uint64_t* taille) {
  return appel_tla<KOB_DechargerTLA_t>(
      "KOB_DechargerFSETLA", 0, Sortie{sortie, taille}, Entree::aucune, nullptr, 0,
      Jointure::blocs, [&](KOB_DechargerTLA_t f, Blocs&, BlocsSortie& o) {
        return f(ressource_ps, ressource_lecteur, code_porteur, numero_ps, &o.nombre, o.blocs,
                 o.tailles);
      });
}

uint16_t Appel_KOB_TraduireFSE(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille) {
  // The zone goes through whole and not in blocks, so kEntreeTLAMax does not limit it; the output
  // is the function's own zone.
  return appel_tla<KOB_ZoneVersZone_t>(
      "KOB_TraduireFSE", 0, Sortie{sortie, taille}, Entree::aucune, nullptr, 0,
      Jointure::aucune, [&](KOB_ZoneVersZone_t f, Blocs&, BlocsSortie&) {
        return f(zone, longueur, sortie, taille);
      });
}

uint16_t Appel_KOB_EffacerTLA(const char* ressource_ps, const char* ressource_lecteur,
                              const char* code_porteur, const char* numero_ps,
                              const char* sorte) {
  // Outside appel_tla and with kSansCas, so a set simulation case does not stop the erasure from
  // being sent.
  return appel_marque<KOB_EffacerTLA_t>(
      "KOB_EffacerTLA", kSansCas, KOB_APPEL_NON_OUVERT_LECTURE, Distant::appel,
      Sortie{nullptr, nullptr}, [&](KOB_EffacerTLA_t f) {
        return f(ressource_ps, ressource_lecteur, code_porteur, numero_ps, sorte);
      });
}
