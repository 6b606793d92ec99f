// The session variants through the real sessionosx: the input zone is read from the session,
// the output zone handed to it (and freed by it with VOD_LibererZoneMem), a refused hand-over
// frees the output at once (the sanitizer's leak check runs at exit).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "essai_vod_test.h"

namespace {

using vod::test::CadreVOD;
using vod::test::Installation;

std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

// The session service the frame binds (the same file, so the same instance).
class Sessions {
 public:
  Sessions() : h_(dlopen((vod::test::dossier_lib() + "/sessionosx.framework/sessionosx").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Sessions() {
    if (h_ != nullptr) dlclose(h_);
  }
  template <typename F>
  F f(const char* nom) const {
    return reinterpret_cast<F>(dlsym(h_, nom));
  }
  uint16_t reserver(uint16_t& s) const { return f<uint16_t (*)(uint64_t, uint16_t*)>("SGD_ReserverSession")(4096, &s); }
  void liberer(uint16_t s) const { f<uint16_t (*)(uint16_t)>("SGD_LibererSession")(s); }
  uint16_t groupe(uint16_t s, uint16_t g) const { return f<uint16_t (*)(uint16_t, uint16_t)>("SGD_AjouterGroupe")(s, g); }
  uint16_t champ(uint16_t s, const char* v) const { return f<uint16_t (*)(uint16_t, const char*)>("SGD_AjouterChamp")(s, v); }
  // Field n of the first occurrence of group g of the session's output zone.
  std::string lire(uint16_t s, uint16_t g, uint16_t n) const {
    char valeur[256] = {};
    uint64_t taille = sizeof valeur - 1;
    const uint16_t cr = f<uint16_t (*)(uint16_t, uint16_t, uint16_t, uint16_t, char*, uint64_t*)>("SGD_LireChamp")(
        s, g, 1, n, valeur, &taille);
    return cr == 0 ? std::string(valeur, taille) : "erreur " + hex(cr);
  }
  bool ok() const { return h_ != nullptr; }

 private:
  void* h_;
};

TEST_F(CadreVOD, session_variants_go_through_the_session_service) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  Sessions sgd;
  ASSERT_TRUE(sgd.ok());
  uint16_t s = 0;
  ASSERT_EQ(sgd.reserver(s), 0);

  EXPECT_EQ(hex(VOD_LireVersion_S(s)), "0x0000");
  EXPECT_EQ(sgd.lire(s, 3600, 7), "0304");
  EXPECT_EQ(hex(VOD_RechercherParFiltre_S("HB", s)), "0x0000");
  EXPECT_EQ(sgd.lire(s, 3000, 2), "HBGD035");
  EXPECT_EQ(hex(VOD_RechercherParMotCle_S("dent", 0, s)), "0x0000");
  EXPECT_EQ(sgd.lire(s, 3000, 1), "1");
  // A failure hands nothing over and keeps its status.
  EXPECT_EQ(hex(VOD_RechercherParFiltre_S("ab", s)), "0xF802");

  // The input zone is the session's: the identifier is found and the request reaches its
  // handler (the modifications' controllers miss the mandatory group 3102); a consult query's
  // answer goes into the session.
  ASSERT_EQ(sgd.groupe(s, 3100), 0);
  ASSERT_EQ(sgd.champ(s, "AAFA001"), 0);
  EXPECT_EQ(hex(VOD_ModifierDonnee_S("CCAM-39", "20200101", s)), "0xBC1E");
  EXPECT_EQ(hex(VOD_AnnulerModification_S("CCAM-39", s)), "0xBC1E");
  EXPECT_EQ(hex(VOD_ConsulterDonnee_S("CCAM-10", "20200101", s)), "0x0000");
  EXPECT_EQ(sgd.lire(s, 3112, 1), "Acte realise sous anesthesie generale");
  // The rule, the full control and the control miss their first mandatory group (3400, 1120,
  // 3200).
  EXPECT_EQ(hex(VOD_AppliquerRegle_S("C-Pu", s)), "0xBD48");
  EXPECT_EQ(hex(VOD_ControleComplet_S(s)), "0xB460");
  char r = '?';
  EXPECT_EQ(hex(VOD_ControlerDonnees_S("C-Ccam", "20200101", s, &r)), "0xBC80");
  EXPECT_EQ(r, 'N');
  EXPECT_EQ(hex(VOD_ConsulterDonnee_S("c-pu", "20200101", s)), "0xD000");
  sgd.liberer(s);

  // An unknown session: the session's own status; an output already made is freed.
  const uint16_t inconnue = 99;
  EXPECT_NE(VOD_LireVersion_S(inconnue), 0);
  EXPECT_NE(VOD_ConsulterDonnee_S("CCAM-10", "20200101", inconnue), 0);
  EXPECT_NE(VOD_ConsulterDonnee_S("CCAM-10", "20200101", inconnue), 0xDFFF);
}

TEST_F(CadreVOD, session_variants_need_their_siblings_first) {
  VOD_set_dllPath("/nonexistent");
  char r = '?';
  EXPECT_EQ(hex(VOD_LireVersion_S(1)), "0xF6F5");
  EXPECT_EQ(hex(VOD_ControlerDonnees_S("C-Ccam", "20200101", 1, &r)), "0xF6F5");
  EXPECT_EQ(hex(VOD_InitTrace(nullptr)), "0xF6F5");
  EXPECT_EQ(r, '?');
}

}  // namespace
