// Writes a scripted run of game log output to standard output through log4j2, in the event
// form the game's log configuration uses (GameXmlLayout of the stand-in game), plus one plain
// line. The stack trace of the logged exception goes to the file named by the first
// argument, for the test to compare.

import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;
import org.apache.logging.log4j.core.util.Clock;

public final class GameLog {
  // Every event carries this time, so the test can check it exactly.
  public static final class FixedClock implements Clock {
    @Override
    public long currentTimeMillis() {
      return 1700000000000L;
    }
  }

  public static void main(String[] args) throws Exception {
    GameXmlLayout.install();

    Thread.currentThread().setName("Render thread");
    Logger mc = LogManager.getLogger("net.minecraft.client.Minecraft");
    mc.info("Setting user: Player");
    System.out.println("Plain stdout line");
    LogManager.getLogger("net.minecraft.client.sounds.SoundEngine")
        .warn("Missing sound <b>&\"x\"</b> ]]> end");

    Exception failure =
        new RuntimeException("Failed to load pack", new java.io.IOException("disk gone"));
    Thread worker = new Thread(
        () -> LogManager.getLogger("net.minecraft.server.packs.Pack").error("Pack error", failure),
        "Worker \"<1>\" & co");
    worker.start();
    worker.join();
    StringWriter trace = new StringWriter();
    failure.printStackTrace(new PrintWriter(trace));
    Files.writeString(Path.of(args[0]), trace.toString(), StandardCharsets.UTF_8);

    mc.fatal("Crash");
    mc.debug("Debug detail");
    mc.trace("Trace detail");
    mc.info("Line one\nLine two");
    mc.info("");
    mc.info("Bienvenue à Tavrin ✓");
    LogManager.shutdown();
  }
}
