// Reads a CMS SignedData file with Bouncy Castle's CMS parser (Debian libbcpkix-java) and prints
// what it found: the content type and size, the certificate count, and for each signer its
// identifier form, digest and signature algorithms, the signed attributes it carries and the
// signature length. The tests compare this with what they wrote.
//
// Run: java -cp /usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar \
//        scripts/CmsCheck.java FILE
import java.nio.file.Files;
import java.nio.file.Paths;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.cms.AttributeTable;
import org.bouncycastle.asn1.cms.CMSAttributes;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.SignerInformation;

public class CmsCheck {
    public static void main(String[] args) throws Exception {
        CMSSignedData sd = new CMSSignedData(Files.readAllBytes(Paths.get(args[0])));
        byte[] content = sd.getSignedContent() == null ? null : (byte[]) sd.getSignedContent().getContent();
        System.out.println("content " + sd.getSignedContentTypeOID() + " " + (content == null ? -1 : content.length));
        System.out.println("certificates " + sd.getCertificates().getMatches(null).size());
        for (SignerInformation si : sd.getSignerInfos().getSigners()) {
            String id = si.getSID().getSubjectKeyIdentifier() != null ? "keyid" : "issuerserial";
            System.out.println("signer " + id + " version " + si.getVersion() + " digest " + si.getDigestAlgOID()
                + " signature " + si.getEncryptionAlgOID() + " " + si.getSignature().length);
            AttributeTable t = si.getSignedAttributes();
            for (ASN1ObjectIdentifier oid : new ASN1ObjectIdentifier[] {CMSAttributes.contentType,
                     CMSAttributes.messageDigest, CMSAttributes.signingTime}) {
                System.out.println("  " + oid + " " + (t != null && t.get(oid) != null));
            }
        }
    }
}
