// The CPS information objects read for the practitioner through the PKCS#11 module stand-in over
// the test token: the category of the card and the structure and sector of the chosen
// situation's activity, into [PS] of the main profile and of Praticien.par; a truncated object
// gives nothing.
#include <gtest/gtest.h>

#include <string>

#include "cp1252.h"
#include "essai_cps_test.h"
#include "praticiens.h"

namespace {

using essai_cps::ModuleCps;

std::string tlv(uint8_t etiquette, const std::string& valeur) {
  return std::string(1, static_cast<char>(etiquette)) + static_cast<char>(valeur.size()) + valeur;
}

TEST_F(ModuleCps, the_practitioners_cps_information_objects_reach_both_files) {
  ASSERT_TRUE(ecrire_objet("CPS_INFO_PS", tlv(0x30, tlv(0x80, "01") + tlv(0x85, "10  ")),
                           "--type data"));
  ASSERT_TRUE(ecrire_objet("CPS_ACTIVITY_02_PS",
                           tlv(0x30, tlv(0x85, "1123456789 ") + tlv(0x86, "41")),
                           "--type data --private"));
  // Its first element claims more bytes than the object holds.
  ASSERT_TRUE(ecrire_objet("CPS_ACTIVITY_03_PS", "\x30\x40" + tlv(0x85, "99999999999"),
                           "--type data --private"));
  installer();
  const char* principal = Chemin_ProfilPrincipal();
  const std::string par = application_ / "Praticien.par";
  WritePrivateProfileString("PS", "Situation", "2", principal);
  WritePrivateProfileString("PS", "Spec_Ord", "ancien", principal);
  // No session: the keys of an earlier card go, nothing is read.
  EXPECT_EQ(LireInfosCPS(par.c_str()), 1);
  EXPECT_EQ(profil("PS", "Spec_Ord"), "");

  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  ASSERT_EQ(LireInfosCPS(par.c_str()), 0);
  for (const char* fichier : {principal, par.c_str()}) {
    EXPECT_EQ(profil("PS", "Spec_Ord", fichier), "10") << fichier;
    EXPECT_EQ(profil("PS", "Struct_Id_Nat", fichier), "1123456789") << fichier;
    EXPECT_EQ(profil("PS", "Struct_Sect_Act", fichier), "41") << fichier;
  }
  // The third situation's activity is cut short: none of its values is taken.
  WritePrivateProfileString("PS", "Situation", "3", principal);
  EXPECT_EQ(LireInfosCPS(par.c_str()), 0);
  EXPECT_EQ(profil("PS", "Spec_Ord"), "10");
  EXPECT_EQ(profil("PS", "Struct_Id_Nat"), "");
  EXPECT_EQ(profil("PS", "Struct_Sect_Act"), "");
  Cps_FermerSessionCourante();
}

}  // namespace
