// The session twins over real sessions of the built sessionosx, bound by kobosx's frame, and the
// real billing operations. Only the session's refusal of an output zone, which a sound session
// never gives for a zone it can hold, is played by a recorder put in the slot of SGD_EcrireZoneOut.
#include "sessions_kob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "formatage_factures.h"
#include "formatage_fichier.h"
#include "jumeau_session.h"
#include "securisation_facture.h"
#include "services_attendus.h"
#include "sgd.h"
#include "signature_externe.h"
#include "signature_facture_cps.h"
#include "signature_orbile.h"
#include "trace_front.h"

// lots_essai.cpp
uint16_t essai_formater_lot(uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t);
uint16_t essai_signer_lot(uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t);

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::Octets;

// The common allocator replaced by one that counts the releases of each block, so that a test can
// tell that an output zone was freed exactly once.
std::map<void*, int>& liberations() {
  static std::map<void*, int> l;
  return l;
}
void* allouer_compte(uint64_t taille) { return std::calloc(1, taille == 0 ? 1 : taille); }
void liberer_compte(void* bloc) {
  if (bloc == nullptr) return;
  if (++liberations()[bloc] == 1) std::free(bloc);
}
const kob::Allocateur ALLOCATEUR_COMPTE{&allouer_compte, &liberer_compte, nullptr};

// The session's refusal, played with the status the test sets.
uint16_t refus_sgd = 0;
uint8_t* zone_refusee = nullptr;
uint16_t refuser(uint16_t, uint8_t* zone, uint64_t, SGD_FonctionLiberation) {
  zone_refusee = zone;
  return refus_sgd;
}

// An invoice part as the insured person's digest takes it: its first record, the type-5 record
// whose certification zone is blank, a cipher record.
Octets partie() {
  Octets e5 = enregistrement("5 ");
  std::memset(e5.data() + 96, 0x11, 32);
  e5[122] = e5[123] = e5[124] = 0;
  e5[125] = '~';
  e5[126] = 9;
  return concat({enregistrement("2A", {{36, "T"}}), e5, enregistrement("C1")});
}
Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}
// Field `num` of the first group `id` of a zone of one block; empty when it is absent.
Octets champ(const Octets& zone, uint16_t id, uint8_t num) {
  uint8_t* bloc = const_cast<uint8_t*>(zone.data());
  uint64_t t = zone.size();
  kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(id, 1, num, z, &p, &lg) != 0) return {};
  Octets o(lg);
  if (lg > 0) usMANExtraitDonneesZDataDansSegment(z, p, lg, o.data());
  return o;
}
Octets crl() {
  Octets c(40, 'c');
  c[18] = 'F';
  return c;
}

class SessionsKob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    kob::etat_initialisation().usEtatInitialisation = 0;
    liberations().clear();
    kob::essai::remplacer_allocateur(&ALLOCATEUR_COMPTE);
  }
  void TearDown() override {
    for (const uint16_t s : ouvertes_) KOB_LIE(SGD_LibererSession)(s);
    kob::essai::remplacer_allocateur(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  }

  // A session whose input zone holds one FSE invoice group built field by field.
  uint16_t session_facture() {
    uint16_t s = 0;
    EXPECT_EQ(KOB_LIE(SGD_ReserverSession)(4096, &s), 0);
    ouvertes_.push_back(s);
    const Octets enr = partie();
    EXPECT_EQ(KOB_LIE(SGD_AjouterGroupe)(s, 150), 0);
    for (const Octets& c : {crl(), enr, hmac(enr), Octets{}})
      EXPECT_EQ(KOB_LIE(SGD_AjouterChampBin)(s, c.data(), c.size()), 0);
    return s;
  }
  static Octets entree(uint16_t s) {
    uint8_t* z = nullptr;
    uint64_t t = 0;
    EXPECT_EQ(KOB_LIE(SGD_LireZoneIn)(s, &z, &t), 0);
    return Octets(z, z + t);
  }
  // Field `num` of the first group `id` of the session's output zone; empty when it is absent.
  static Octets champ_sortie(uint16_t s, uint16_t id, uint16_t num) {
    Octets o(4096);
    uint64_t t = o.size();
    if (KOB_LIE(SGD_LireChampBin)(s, id, 1, num, o.data(), &t) != 0) return {};
    o.resize(t);
    return o;
  }

  kob::test::Lie lie_;
  std::vector<uint16_t> ouvertes_;
};

// A twin and the direct call of its operation over the same input zone.
struct Jumeau {
  const char* operation;
  bool entree;
  bool sortie;
  std::function<uint16_t(unsigned int)> sis;
  std::function<uint16_t(uint8_t*, uint64_t, uint8_t**, uint64_t*)> kob;
};

std::vector<Jumeau> jumeaux() {
  int16_t n = 1;
  char date[32] = {};
  return {
      {"KOB_LireCartePS", false, true, [](unsigned s) { return SIS_LireCartePS(nullptr, nullptr, nullptr, s); },
       [](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_LireCartePS(nullptr, nullptr, nullptr, o, t); }},
      {"KOB_LireDroitsOrbile", false, true,
       [](unsigned s) { return SIS_LireDroitsOrbile(nullptr, nullptr, nullptr, nullptr, s); },
       [](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) {
         return KOB_LireDroitsOrbile(nullptr, nullptr, nullptr, nullptr, o, t);
       }},
      {"KOB_LireConfig", false, true, [](unsigned s) { return SIS_LireConfig(s); },
       [](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_LireConfig(o, t); }},
      {"KOB_MajDateLecteur", false, false, [date](unsigned) mutable { return SIS_MajDateLecteur(nullptr, date); },
       [date](uint8_t*, uint64_t, uint8_t**, uint64_t*) mutable { return KOB_MajDateLecteur(nullptr, date); }},
      {"KOB_LireDateLecteur", false, false, [date](unsigned) mutable { return SIS_LireDateLecteur(nullptr, date); },
       [date](uint8_t*, uint64_t, uint8_t**, uint64_t*) mutable { return KOB_LireDateLecteur(nullptr, date); }},
      {"KOB_EffacerTLA", false, false,
       [](unsigned) { return SIS_EffacerTLA(nullptr, nullptr, nullptr, nullptr, nullptr); },
       [](uint8_t*, uint64_t, uint8_t**, uint64_t*) { return KOB_EffacerTLA(nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"KOB_IdentifierTLA", false, true, [](unsigned s) { return SIS_IdentifierTLA(nullptr, nullptr, s); },
       [](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_IdentifierTLA(nullptr, nullptr, o, t); }},
      {"KOB_ChargerFacturesPdT", true, true, [](unsigned s) { return SIS_ChargerFacturesPdT(nullptr, nullptr, s); },
       [n](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) mutable {
         return KOB_ChargerFacturesPdT(nullptr, nullptr, 1, &i, &l, &n, o, t);
       }},
      {"KOB_DechargerFacturesPdT", true, true,
       [](unsigned s) { return SIS_DechargerFacturesPdT(nullptr, nullptr, nullptr, nullptr, s); },
       [n](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) mutable {
         return KOB_DechargerFacturesPdT(nullptr, nullptr, nullptr, nullptr, 1, &i, &l, &n, o, t);
       }},
      {"KOB_DechargerFSETLA", false, true,
       [](unsigned s) { return SIS_DechargerFSETLA(nullptr, nullptr, nullptr, nullptr, s); },
       [n](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) mutable {
         return KOB_DechargerFSETLA(nullptr, nullptr, nullptr, nullptr, &n, o, t);
       }},
      {"KOB_DechargerFSETLANC", false, true,
       [](unsigned s) { return SIS_DechargerFSETLANC(nullptr, nullptr, nullptr, nullptr, s); },
       [n](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) mutable {
         return KOB_DechargerFSETLANC(nullptr, nullptr, nullptr, nullptr, &n, o, t);
       }},
      {"KOB_DechargerBeneficiaires", false, true,
       [](unsigned s) { return SIS_DechargerBeneficiaires(nullptr, nullptr, nullptr, nullptr, s); },
       [n](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) mutable {
         return KOB_DechargerBeneficiaires(nullptr, nullptr, nullptr, nullptr, &n, o, t);
       }},
      {"KOB_ChargerAppli", true, false, [](unsigned s) { return SIS_ChargerAppli(nullptr, s); },
       [](uint8_t* i, uint64_t l, uint8_t**, uint64_t*) { return KOB_ChargerAppli(nullptr, 1, &i, &l); }},
      {"KOB_ChargerDonneesTLA", true, false, [](unsigned s) { return SIS_ChargerDonneesTLA(nullptr, s); },
       [](uint8_t* i, uint64_t l, uint8_t**, uint64_t*) { return KOB_ChargerDonneesTLA(nullptr, 1, &i, &l); }},
      {"KOB_FormaterFactures", true, true, [](unsigned s) { return SIS_FormaterFactures('F', 'F', 'T', s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_FormaterFactures('F', 'F', 'T', i, l, o, t); }},
      {"KOB_FormaterLot", true, true, [](unsigned s) { return SIS_FormaterLot(s); },
       &essai_formater_lot},
      {"KOB_FormaterFichier", true, true, [](unsigned s) { return SIS_FormaterFichier(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_FormaterFichier(i, l, o, t); }},
      {"KOB_ChiffrerFacture", true, true, [](unsigned s) { return SIS_ChiffrerFacture(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_ChiffrerFacture(i, l, o, t); }},
      {"KOB_SecuriserFacture", true, true,
       [](unsigned s) { return SIS_SecuriserFacture(nullptr, nullptr, nullptr, 1, nullptr, s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) {
         return KOB_SecuriserFacture(nullptr, nullptr, nullptr, 1, nullptr, i, l, o, t);
       }},
      {"KOB_SignerFactureOrbile", true, true, [](unsigned s) { return SIS_SignerFactureOrbile(nullptr, s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_SignerFactureOrbile(nullptr, i, l, o, t); }},
      {"KOB_SignerFactureCPS", true, true,
       [](unsigned s) { return SIS_SignerFactureCPS(nullptr, nullptr, nullptr, 1, s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) {
         return KOB_SignerFactureCPS(nullptr, nullptr, nullptr, 1, i, l, o, t);
       }},
      {"KOB_SignerLotCPS", true, true, [](unsigned s) { return SIS_SignerLotCPS(nullptr, nullptr, nullptr, 1, s); },
       &essai_signer_lot},
      {"KOB_CalculerHashFactureAssure", true, true,
       [](unsigned s) { return SIS_CalculerHashFactureAssure("00000012", s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) {
         return KOB_CalculerHashFactureAssure("00000012", i, l, o, t);
       }},
      {"KOB_CalculerHashFacturePS", true, true, [](unsigned s) { return SIS_CalculerHashFacturePS(nullptr, s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_CalculerHashFacturePS(nullptr, i, l, o, t); }},
      {"KOB_CalculerHashLot", true, true, [](unsigned s) { return SIS_CalculerHashLot(nullptr, s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_CalculerHashLot(nullptr, i, l, o, t); }},
      {"KOB_AjouterSignatureAssureFacture", true, true, [](unsigned s) { return SIS_AjouterSignatureAssureFacture(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_AjouterSignatureAssureFacture(i, l, o, t); }},
      {"KOB_AjouterSignaturePSFacture", true, true, [](unsigned s) { return SIS_AjouterSignaturePSFacture(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_AjouterSignaturePSFacture(i, l, o, t); }},
      {"KOB_AjouterSignaturePSLot", true, true, [](unsigned s) { return SIS_AjouterSignaturePSLot(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_AjouterSignaturePSLot(i, l, o, t); }},
      {"KOB_TraduireARL", true, true, [](unsigned s) { return SIS_TraduireARL(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_TraduireARL(1, &i, &l, o, t); }},
      {"KOB_TraduireFSE", true, true, [](unsigned s) { return SIS_TraduireFSE(s); },
       [](uint8_t* i, uint64_t l, uint8_t** o, uint64_t* t) { return KOB_TraduireFSE(i, l, o, t); }},
  };
}

// Every twin over a session holding an invoice gives what its operation gives over the same
// zone: the same status and, on success, the session's output is the operation's output. The
// operations that are not built yet fail visibly through the twin too.
TEST_F(SessionsKob, ChaqueJumeauRendLeStatutEtLaSortieDeSonOperation) {
  const auto tous = jumeaux();
  EXPECT_EQ(tous.size(), 30u);
  int sorties_comparees = 0;
  for (const Jumeau& j : tous) {
    const uint16_t s = session_facture();
    Octets in = entree(s);
    uint8_t* o = nullptr;
    uint64_t t = 0;
    const uint16_t direct = j.kob(in.data(), in.size(), &o, &t);
    const Octets attendu = t != 0 ? Octets(o, o + t) : Octets{};
    KOB_LibererZoneMem(o);
    EXPECT_EQ(j.sis(s), direct) << j.operation;
    if (j.sortie && direct == 0) {
      ASSERT_FALSE(attendu.empty()) << j.operation;
      ++sorties_comparees;
      for (const uint16_t num : {1, 2, 3, 4})
        EXPECT_EQ(champ_sortie(s, 150, num), champ(attendu, 150, num)) << j.operation << " " << num;
    }
  }
  // The digests of the insured person and of the professional succeed over this invoice.
  EXPECT_EQ(sorties_comparees, 2);
}

// The round trip of an operation that succeeds: the digest handed to the session, the same as
// the direct call's, kept by the session until a later output replaces it or the session is
// released, and freed exactly once each time.
TEST_F(SessionsKob, SortieRemiseALaSessionEtLibereeUneFois) {
  const uint16_t s = session_facture();
  Octets in = entree(s);
  uint8_t* o = nullptr;
  uint64_t t = 0;
  ASSERT_EQ(KOB_CalculerHashFactureAssure("00000012", in.data(), in.size(), &o, &t), 0);
  const Octets direct(o, o + t);
  KOB_LibererZoneMem(o);

  ASSERT_EQ(SIS_CalculerHashFactureAssure("00000012", s), 0);
  for (const uint16_t num : {1, 2, 3, 4}) EXPECT_FALSE(champ_sortie(s, 150, num).empty()) << num;
  EXPECT_EQ(champ_sortie(s, 150, 4).size(), 32u);
  for (const uint16_t num : {1, 2, 3, 4}) EXPECT_EQ(champ_sortie(s, 150, num), champ(direct, 150, num)) << num;

  // A failing operation leaves the session's output as it was.
  const Octets avant = champ_sortie(s, 150, 4);
  EXPECT_NE(SIS_AjouterSignatureAssureFacture(s), 0);
  EXPECT_EQ(champ_sortie(s, 150, 4), avant);

  // A second output replaces the first, which the session frees once; the release of the session
  // frees the second once.
  ASSERT_EQ(SIS_CalculerHashFactureAssure("00000013", s), 0);
  ASSERT_EQ(KOB_LIE(SGD_LibererSession)(s), 0);
  ouvertes_.clear();
  std::size_t liberes = 0;
  for (const auto& [bloc, fois] : liberations()) {
    EXPECT_EQ(fois, 1);
    ++liberes;
  }
  EXPECT_GE(liberes, 2u);
}

// A session number with no session, or beyond 16 bits (which must not wrap onto an open
// session), answers 0xF807 without the operation being called; a twin without input still calls
// its operation and keeps its status.
TEST_F(SessionsKob, SessionInconnue) {
  const uint16_t ouverte = session_facture();
  kob::test::CaptureTraces traces;
  for (const unsigned int numero : {0u, 101u, 0x10000u + ouverte}) {
    for (const Jumeau& j : jumeaux()) {
      if (!j.entree && !j.sortie) continue;
      traces.vider();
      const uint16_t statut = j.sis(numero);
      if (j.entree) {
        EXPECT_EQ(statut, 0xF807) << j.operation << " " << numero;
        EXPECT_FALSE(traces.contient(std::string(j.operation) + " >> IN")) << j.operation;
        EXPECT_FALSE(traces.contient(std::string(j.operation) + " non disponible")) << j.operation;
        EXPECT_TRUE(traces.contient(
            "usSIS_LireZoneIn : Num\xE9ro de session non valide ou pas de zone d'entr\xE9" "e associ\xE9" "e."))
            << j.operation;
      } else {
        // The operation itself answers: the card reads as they do without a reader, those not
        // built yet visibly.
        uint8_t* o = nullptr;
        uint64_t t = 0;
        traces.vider();
        const uint16_t direct = j.kob(nullptr, 0, &o, &t);
        KOB_LibererZoneMem(o);
        EXPECT_EQ(statut, direct) << j.operation << " " << numero;
        EXPECT_TRUE(traces.contient(std::string(j.operation) + " >> IN") ||
                    traces.contient(std::string(j.operation) + " non disponible"))
            << j.operation;
      }
    }
  }
  EXPECT_TRUE(liberations().empty());
}

// A session that refuses the output zone: the twin frees it once, and the session's status is
// the result whatever the refusal, never the operation's success.
TEST_F(SessionsKob, SortieRefuseeParLaSession) {
  void** emplacement = kob::emplacement_lie("SGD_EcrireZoneOut");
  void* avant = *emplacement;
  *emplacement = reinterpret_cast<void*>(&refuser);
  for (const uint16_t refus : {0xF807, 0xF801, 0xF802, 0xF8FF}) {
    const uint16_t s = session_facture();
    liberations().clear();
    refus_sgd = refus;
    zone_refusee = nullptr;
    EXPECT_EQ(SIS_CalculerHashFactureAssure("00000012", s), refus);
    ASSERT_NE(zone_refusee, nullptr);
    EXPECT_EQ(liberations()[zone_refusee], 1) << std::hex << refus;
    EXPECT_TRUE(champ_sortie(s, 150, 4).empty());
  }
  *emplacement = avant;
}

// An operation may give back a zone that holds nothing (a translation script that writes no
// group): the session is given nothing, and the twin, the zone's only holder, frees it once; the
// operation's result stands and the session's earlier output stays.
TEST_F(SessionsKob, SortieVideLibereeParLeJumeau) {
  const uint16_t s = session_facture();
  ASSERT_EQ(SIS_CalculerHashFactureAssure("00000012", s), 0);
  const Octets avant = champ_sortie(s, 150, 4);
  ASSERT_FALSE(avant.empty());
  struct Cas {
    const char* nom;
    bool zone;
    uint16_t resultat;
  } const cas[] = {
      {"an empty zone after a success", true, 0},
      {"an empty zone after a failure", true, 0xF803},
      {"no zone", false, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    void* zone = nullptr;
    if (c.zone) {
      ASSERT_EQ(KOB_AllouerZoneMem(&zone, 10), 0);
    }
    liberations().clear();
    EXPECT_EQ(kob::sessions::usSIS_EcrireZoneOut(c.resultat, static_cast<uint8_t*>(zone), 0, s),
              c.resultat);
    if (c.zone) {
      EXPECT_EQ(liberations()[zone], 1);
    }
    EXPECT_EQ(champ_sortie(s, 150, 4), avant);
  }
}

TEST_F(SessionsKob, InitTraceActiveLesTraces) {
  kob::test::CaptureTraces traces;
  const uint16_t statut = SIS_InitTrace(nullptr, "a", 7, 2);
  EXPECT_EQ(statut, KOB_LIE(MC_usActiverTrace)("KOB", nullptr));
  EXPECT_TRUE(traces.contient("SIS_InitTrace : pathConf = (null), modeOuverture = a, module = 7, niveau = 2"));
}

// Traces of a twin: its own lines around the session steps.
TEST_F(SessionsKob, LignesDeTrace) {
  const uint16_t s = session_facture();
  kob::test::CaptureTraces traces;
  ASSERT_EQ(SIS_CalculerHashFactureAssure("00000012", s), 0);
  const std::vector<std::string> attendues = {
      "SIS_CalculerHashFactureAssure >> IN", "", "usSIS_LireZoneIn >> IN",
      "usSIS_LireZoneIn << OUT    usResultat = 0x0000    usResSGD = 0x0000", "usSIS_EcrireZoneOut >> IN",
      "SIS_CalculerHashFactureAssure << OUT", "usResultat = 0x0000"};
  for (const std::string& l : attendues) EXPECT_TRUE(traces.contient(l)) << l;
}

}  // namespace
